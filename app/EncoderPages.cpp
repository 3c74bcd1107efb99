/*
 * Builds three encoder option pages: one picks a Windows Media audio format, one picks an AMR band
 * with a bit-rate mode for each band plus DTX, and one picks the wide-band bit-rate mode plus DTX.
 * Each page keeps its settings in public int fields, which hold the values whether or not the
 * widgets exist. OnInitDialog builds the widgets and fills them from those fields. OnKillActive,
 * on the two AMR pages, and OnApply read the widgets back into the fields. OnApply does nothing
 * while IsCreated() is false, so values set before the page was ever shown stay as they were.
 */
#include "app/EncoderPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/OptOutputPage.h"

// Either function may be empty: OnInitDialog then skips the runtime check, or works with an empty
// format list.
CPageWMAOptions::CPageWMAOptions(std::function<bool()> runtimeCheck,
                                 std::function<std::vector<options::WmaChoice>()> formats, QWidget* parent)
    : COptPage(QStringLiteral("WMA/WMV/ASF"), parent)
    , m_runtimeCheck(std::move(runtimeCheck))
    , m_listFormats(std::move(formats))
{
    setObjectName("214");
}

void CPageWMAOptions::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Encoding Options: (sample rate, bit rate, channels)"), this);
    m_encodingList = new QComboBox(this);
    m_encodingList->setObjectName("1107");
    label->setBuddy(m_encodingList);
    layout->addWidget(label);
    layout->addWidget(m_encodingList);
    layout->addStretch(1);

    // The check succeeds at once when the runtime is already loaded.
    if (m_runtimeCheck)
        m_runtimeCheck();
    // The list is fetched only after the check has run, because the check is what may build it;
    // the check's bool result is not used. m_formats is kept so that OnApply maps the chosen row
    // back through the same list the combo was filled from.
    m_formats = m_listFormats ? m_listFormats() : std::vector<options::WmaChoice>();
    FillCombo(m_encodingList, options::BuildWmaList(m_formats, m_auto != 0, m_sampleRate, m_bitRate, m_channels));
}

void CPageWMAOptions::OnApply()
{
    if (!IsCreated())
        return;
    // Rebuilds the combo's rows (text plus int data) and its current index as a ListModel, so
    // ApplyWmaList sees exactly what the user saw; all four fields are then replaced together from
    // its result.
    options::ListModel list;
    list.selected = m_encodingList->currentIndex();
    for (int i = 0; i < m_encodingList->count(); ++i)
        list.items.push_back({m_encodingList->itemText(i).toStdString(), m_encodingList->itemData(i).toInt()});
    const options::WmaValues before{m_auto, m_sampleRate, m_bitRate, m_channels};
    const options::WmaValues after = options::ApplyWmaList(list, m_formats, before);
    m_auto = after.autoParams;
    m_sampleRate = after.sampleRate;
    m_bitRate = after.bitRate;
    m_channels = after.channels;
}

namespace {

// One label shared by the AMR and AWB pages; "&" marks the keyboard mnemonic.
const char* const kDtxText = "&Enable DTX (Discontinuous Transmission)";

}  // namespace

CAMROptPage::CAMROptPage(QWidget* parent)
    : COptPage(QStringLiteral("AMR"), parent)
{
    setObjectName("215");
}

void CAMROptPage::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* band = new QButtonGroup(this);
    m_nbRadio = new QRadioButton(QStringLiteral("&NB (Narrow Band, 8000 Hz)"), this);
    m_nbRadio->setObjectName("1077");
    m_wbRadio = new QRadioButton(QStringLiteral("&WB (Wide Band, 16000 Hz)"), this);
    m_wbRadio->setObjectName("1078");
    // The ids 0 and 1 follow m_band's meaning, 0 narrow and 1 wide; the group also keeps the two
    // radios exclusive.
    band->addButton(m_nbRadio, 0);
    band->addButton(m_wbRadio, 1);

    auto* nbLabel = new QLabel(QStringLiteral("&Bit Rate:"), this);
    m_nbList = new QComboBox(this);
    m_nbList->setObjectName("1075");
    nbLabel->setBuddy(m_nbList);
    auto* wbLabel = new QLabel(QStringLiteral("Bit &Rate:"), this);
    m_wbList = new QComboBox(this);
    m_wbList->setObjectName("1076");
    wbLabel->setBuddy(m_wbList);

    // Each radio spans both columns above its own label and combo; column 2 takes the spare width,
    // so the combos stay at their natural size on the left.
    grid->addWidget(m_nbRadio, 0, 0, 1, 2);
    grid->addWidget(nbLabel, 1, 0);
    grid->addWidget(m_nbList, 1, 1);
    grid->addWidget(m_wbRadio, 2, 0, 1, 2);
    grid->addWidget(wbLabel, 3, 0);
    grid->addWidget(m_wbList, 3, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    m_dtxCheck = new QCheckBox(QString::fromUtf8(kDtxText), this);
    m_dtxCheck->setObjectName("1175");
    layout->addWidget(m_dtxCheck);
    layout->addStretch(1);

    FillCombo(m_nbList, options::AmrNarrowBandList(m_nbMode));
    FillCombo(m_wbList, options::AmrWideBandList(m_wbMode));
    (m_band == 1 ? m_wbRadio : m_nbRadio)->setChecked(true);
    m_dtxCheck->setChecked(m_dtx != 0);
    // Runs after the radio is checked, so only the chosen band's combo is enabled from the start.
    // Any m_band other than 1 counts as narrow band, both here and in the radio choice above.
    ApplyBand();

    // A click stores the band (and the DTX box) at once, because ApplyBand reads m_band rather
    // than the radios.
    for (QRadioButton* radio : {m_nbRadio, m_wbRadio})
        connect(radio, &QRadioButton::clicked, this, [this] {
            ReadBandAndDtx();
            ApplyBand();
        });
}

void CAMROptPage::ReadBandAndDtx()
{
    m_band = m_wbRadio->isChecked() ? 1 : 0;
    m_dtx = m_dtxCheck->isChecked() ? 1 : 0;
}

void CAMROptPage::ApplyBand()
{
    m_nbList->setEnabled(m_band != 1);
    m_wbList->setEnabled(m_band == 1);
}

// Leaving the page stores only band and DTX; the combo modes are read in OnApply. It never refuses
// to let the page go.
bool CAMROptPage::OnKillActive()
{
    if (IsCreated())
        ReadBandAndDtx();
    return true;
}

void CAMROptPage::OnApply()
{
    if (!IsCreated())
        return;
    ReadBandAndDtx();
    // Both bands' modes are read even when that band's combo is disabled, so the choice for the
    // band not in use is kept as well.
    m_nbMode = ComboValue(m_nbList, m_nbMode);
    m_wbMode = ComboValue(m_wbList, m_wbMode);
}

CAWBOptPage::CAWBOptPage(QWidget* parent)
    : COptPage(QStringLiteral("AWB"), parent)
{
    setObjectName("220");
}

void CAWBOptPage::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    // The sample rate is fixed text; the page has no control for it.
    layout->addWidget(new QLabel(QStringLiteral("Sample Frequency: 16000 Hz"), this));
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Bit Rate:"), this);
    m_bitRateList = new QComboBox(this);
    m_bitRateList->setObjectName("1082");
    label->setBuddy(m_bitRateList);
    row->addWidget(label);
    row->addWidget(m_bitRateList);
    row->addStretch(1);
    layout->addLayout(row);
    m_dtxCheck = new QCheckBox(QString::fromUtf8(kDtxText), this);
    m_dtxCheck->setObjectName("1176");
    layout->addWidget(m_dtxCheck);
    layout->addStretch(1);

    // Same wide-band list as the AMR page's WB combo, but driven by this page's own m_wbMode.
    FillCombo(m_bitRateList, options::AmrWideBandList(m_wbMode));
    m_dtxCheck->setChecked(m_dtx != 0);
}

// As on the AMR page, leaving stores only DTX; the bit rate is read in OnApply.
bool CAWBOptPage::OnKillActive()
{
    if (IsCreated())
        m_dtx = m_dtxCheck->isChecked() ? 1 : 0;
    return true;
}

void CAWBOptPage::OnApply()
{
    if (!IsCreated())
        return;
    m_dtx = m_dtxCheck->isChecked() ? 1 : 0;
    m_wbMode = ComboValue(m_bitRateList, m_wbMode);
}
