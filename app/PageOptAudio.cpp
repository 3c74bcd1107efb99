/*
 * Builds the Audio Options page for one output format and keeps its five public values in step
 * with a codec list, an auto check and three dependent lists. OnInitDialog fills the codec list
 * from the stored codec, then Fill builds the rate, bit-rate and channel lists and ApplyEnableRule
 * sets which of them can be used. A codec change rebuilds the dependent lists, and OnApply reads
 * every selection back once the controls exist.
 */
#include "app/PageOptAudio.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/OptOutputPage.h"

CPageOptAudio::CPageOptAudio(const QString& title, int formatId, std::vector<options::CodecChoice> choices,
                             QWidget* parent)
    : COptPage(title, parent)
    , m_choices(std::move(choices))
    , m_formatId(formatId)
{
    setObjectName("218");
}

void CPageOptAudio::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    // Each call puts a label and its list on the next grid row, so the order of calls is the row
    // order on screen.
    auto addList = [&](const char* label, const char* id) {
        auto* text = new QLabel(QString::fromUtf8(label), this);
        auto* list = new QComboBox(this);
        list->setObjectName(QString::fromUtf8(id));
        list->setMinimumWidth(320);
        list->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        text->setBuddy(list);
        grid->addWidget(text, row, 0);
        grid->addWidget(list, row++, 1);
        return list;
    };
    m_codecList = addList("&Codec:", "1114");
    m_autoCheck = new QCheckBox(QStringLiteral("A&uto (the program will choose the best options)"), this);
    m_autoCheck->setObjectName("1056");
    grid->addWidget(m_autoCheck, row++, 1);
    m_sampleRateList = addList("Sample &Rate:", "1113");
    m_bitRateList = addList("&Bit Rate:", "1075");
    m_channelsList = addList("Channels:", "1076");
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    m_autoCheck->setChecked(m_auto != 0);
    // The index-changed signal is connected only after this fill, so filling does not run
    // OnCodecChanged, and m_codec keeps its stored value even when the list falls back to its
    // first item.
    FillCombo(m_codecList, options::BuildCodecList(m_choices, m_codec));
    Fill();
    ApplyEnableRule();

    connect(m_autoCheck, &QCheckBox::clicked, this, [this] {
        m_auto = m_autoCheck->isChecked() ? 1 : 0;
        ApplyEnableRule();
    });
    connect(m_codecList, &QComboBox::currentIndexChanged, this, [this] { OnCodecChanged(); });
}

void CPageOptAudio::Fill()
{
    const options::AudioLists lists =
        options::FillAudioLists(m_choices, m_codec, m_sampleRate, m_bitRate, m_channels);
    FillCombo(m_sampleRateList, lists.sampleRates);
    FillCombo(m_bitRateList, lists.bitRates);
    FillCombo(m_channelsList, lists.channels);
    m_hasSampleRateList = lists.hasSampleRateList;
    m_hasBitRateList = lists.hasBitRateList;
}

void CPageOptAudio::ApplyEnableRule()
{
    const bool autoOn = m_auto != 0;
    m_codecList->setEnabled(true);
    // With auto on, all three dependent lists are off. With auto off, the rate and bit-rate lists
    // are on only when the current codec option offers them, and the channel list is on in every
    // case.
    m_sampleRateList->setEnabled(m_hasSampleRateList && !autoOn);
    m_bitRateList->setEnabled(m_hasBitRateList && !autoOn);
    m_channelsList->setEnabled(!autoOn);
}

void CPageOptAudio::OnCodecChanged()
{
    // The stored rate, bit rate and channels stay as they are and preselect
    // the new lists.
    m_codec = ComboValue(m_codecList, m_codec);
    Fill();
    ApplyEnableRule();
}

bool CPageOptAudio::OnKillActive()
{
    if (IsCreated())
        m_auto = m_autoCheck->isChecked() ? 1 : 0;
    return true;
}

void CPageOptAudio::OnApply()
{
    if (!IsCreated())
        return;
    m_auto = m_autoCheck->isChecked() ? 1 : 0;
    m_codec = ComboValue(m_codecList, m_codec);
    m_sampleRate = ComboValue(m_sampleRateList, 0);
    // A codec without a bit-rate list stores 0, whatever the disabled list still shows. With no
    // selection, the rate falls back to 0 and the channels to 1.
    m_bitRate = m_hasBitRateList ? ComboValue(m_bitRateList, 0) : 0;
    m_channels = ComboValue(m_channelsList, 1);
}
