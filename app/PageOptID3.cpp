/*
 * Builds the ID3 page: three tag-mode radios, a box holding the custom tag's track number, title
 * and text fields, and a cover-art check under the transfer radio. The public members hold the
 * values. OnInitDialog writes them into the controls, and the click handlers read radios and
 * checks back through ReadRadios and rerun the enable rules. OnKillActive checks the track number
 * and copies the text fields out. A control is enabled only under the tag mode it belongs to: the
 * box's fields under custom, the cover check under transfer.
 */
#include "app/PageOptID3.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/OptionsModel.h"
#include "app/StepSpinCtrl.h"

CPageOptID3::CPageOptID3(QWidget* parent)
    : COptPage(QStringLiteral("ID3"), parent)
{
    setObjectName("219");
}

void CPageOptID3::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    // The group makes the three tag radios exclusive even though they sit apart: custom above the
    // box, transfer and none below it.
    auto* modeGroup = new QButtonGroup(this);
    const char* modeTexts[3] = {"&Add custom ID3 tag", "&Transfer ID3 tag from source file", "&None"};
    for (int i = 0; i < 3; ++i) {
        m_tagRadios[i] = new QRadioButton(QString::fromUtf8(modeTexts[i]), this);
        m_tagRadios[i]->setObjectName(QString::number(1169 + i));
        modeGroup->addButton(m_tagRadios[i], i);
    }
    layout->addWidget(m_tagRadios[0]);

    auto* tagBox = new QGroupBox(this);
    auto* grid = new QGridLayout(tagBox);
    int row = 0;

    auto* trackLabel = new QLabel(QStringLiteral("Track #:"), tagBox);
    // A second group keeps the track radios exclusive among themselves, independent of the tag
    // radios.
    auto* trackGroup = new QButtonGroup(this);
    const char* trackTexts[3] = {"N&one", "&Sequence number in list", "C&ustom"};
    auto* trackRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        m_trackRadios[i] = new QRadioButton(QString::fromUtf8(trackTexts[i]), tagBox);
        m_trackRadios[i]->setObjectName(QString::number(1087 + i));
        trackGroup->addButton(m_trackRadios[i], i);
        trackRow->addWidget(m_trackRadios[i]);
    }
    m_trackEdit = new QLineEdit(tagBox);
    m_trackEdit->setObjectName("1085");
    m_trackEdit->setMaximumWidth(60);
    m_trackSpin = new CStepSpinCtrl(tagBox);
    m_trackSpin->setObjectName("1086");
    m_trackSpin->SetBuddy(m_trackEdit);
    trackRow->setSpacing(4);
    trackRow->addWidget(m_trackEdit);
    trackRow->addWidget(m_trackSpin);
    trackRow->addStretch(1);
    grid->addWidget(trackLabel, row, 0);
    grid->addLayout(trackRow, row++, 1);

    m_titleAsFileNameCheck = new QCheckBox(QStringLiteral("Na&me as file name (not include extension)"), tagBox);
    m_titleAsFileNameCheck->setObjectName("1103");
    grid->addWidget(m_titleAsFileNameCheck, row++, 1);

    auto addEdit = [&](const char* label, const char* id) {
        auto* text = new QLabel(QString::fromUtf8(label), tagBox);
        auto* edit = new QLineEdit(tagBox);
        edit->setObjectName(QString::fromUtf8(id));
        text->setBuddy(edit);
        grid->addWidget(text, row, 0);
        grid->addWidget(edit, row++, 1);
        return edit;
    };
    m_titleEdit = addEdit("T&itle:", "1012");
    m_artistEdit = addEdit("A&rtist:", "1016");
    m_albumEdit = addEdit("A&lbum:", "1018");
    m_yearEdit = addEdit("&Year:", "1020");

    auto* genreLabel = new QLabel(QStringLiteral("&Genre:"), tagBox);
    m_genreList = new QComboBox(tagBox);
    m_genreList->setObjectName("1023");
    // The box is editable so any genre can be typed, and NoInsert keeps typed names out of the
    // list. OnKillActive takes currentText, which is the typed or chosen text.
    m_genreList->setEditable(true);
    m_genreList->setInsertPolicy(QComboBox::NoInsert);
    genreLabel->setBuddy(m_genreList);
    grid->addWidget(genreLabel, row, 0);
    grid->addWidget(m_genreList, row++, 1);

    m_commentEdit = addEdit("&Comment:", "1021");
    m_composerEdit = addEdit("Com&poser:", "1022");
    m_copyrightEdit = addEdit("Copyrig&ht:", "1024");
    layout->addWidget(tagBox);
    layout->addWidget(m_tagRadios[1]);
    // Pictures come only from the sources: the check belongs to "transfer".
    m_carryCoverCheck = new QCheckBox(QStringLiteral("Carry cover art"), this);
    m_carryCoverCheck->setObjectName("1172");
    auto* coverRow = new QHBoxLayout;
    coverRow->addSpacing(20);
    coverRow->addWidget(m_carryCoverCheck);
    coverRow->addStretch(1);
    layout->addLayout(coverRow);
    layout->addWidget(m_tagRadios[2]);
    layout->addStretch(1);

    // The list control sorts the names.
    for (const std::string& name : options::GenreNames())
        m_genreList->addItem(QString::fromStdString(name));
    // Sorting once after all names are added orders the list. setEditText below writes the stored
    // genre whether or not it is one of them.
    m_genreList->model()->sort(0);
    m_trackSpin->SetRange(0, 255);

    // Values into the controls.
    if (m_tagMode >= 0 && m_tagMode < 3)
        m_tagRadios[m_tagMode]->setChecked(true);
    if (m_trackNumMode >= 0 && m_trackNumMode < 3)
        m_trackRadios[m_trackNumMode]->setChecked(true);
    // OnKillActive checks this text under every track and tag mode, so it must hold an integer
    // from 0 to 255 before the page can be left.
    m_trackEdit->setText(QString::number(m_customTrackNum));
    m_titleAsFileNameCheck->setChecked(m_titleAsFileName != 0);
    m_carryCoverCheck->setChecked(m_carryCover != 0);
    m_titleEdit->setText(QString::fromStdString(m_title));
    m_artistEdit->setText(QString::fromStdString(m_artist));
    m_albumEdit->setText(QString::fromStdString(m_album));
    m_yearEdit->setText(QString::fromStdString(m_year));
    m_genreList->setEditText(QString::fromStdString(m_genre));
    m_commentEdit->setText(QString::fromStdString(m_comment));
    m_composerEdit->setText(QString::fromStdString(m_composer));
    m_copyrightEdit->setText(QString::fromStdString(m_copyright));

    // setChecked above emits no clicked signal, and the handlers are connected only afterwards, so
    // this call sets the first enable states on its own.
    ApplyEnableRule();

    for (QRadioButton* radio : m_tagRadios)
        connect(radio, &QRadioButton::clicked, this, [this] {
            ReadRadios();
            ApplyEnableRule();
        });
    for (QRadioButton* radio : m_trackRadios)
        connect(radio, &QRadioButton::clicked, this, [this] { OnTrackModeClicked(); });
    connect(m_titleAsFileNameCheck, &QCheckBox::clicked, this, [this] { OnTitleAsFileNameClicked(); });
}

// Copies radio and check states into the members. The text fields are read only in OnKillActive.
void CPageOptID3::ReadRadios()
{
    for (int i = 0; i < 3; ++i) {
        if (m_tagRadios[i]->isChecked())
            m_tagMode = i;
        if (m_trackRadios[i]->isChecked())
            m_trackNumMode = i;
    }
    m_titleAsFileName = m_titleAsFileNameCheck->isChecked() ? 1 : 0;
    m_carryCover = m_carryCoverCheck->isChecked() ? 1 : 0;
}

void CPageOptID3::ApplyEnableRule()
{
    const bool custom = m_tagMode == 0;
    for (QRadioButton* radio : m_trackRadios)
        radio->setEnabled(custom);
    m_titleAsFileNameCheck->setEnabled(custom);
    for (QWidget* edit : {static_cast<QWidget*>(m_artistEdit), static_cast<QWidget*>(m_albumEdit),
                          static_cast<QWidget*>(m_yearEdit), static_cast<QWidget*>(m_genreList),
                          static_cast<QWidget*>(m_commentEdit), static_cast<QWidget*>(m_composerEdit),
                          static_cast<QWidget*>(m_copyrightEdit)})
        edit->setEnabled(custom);
    // Example: tag mode 0 with track mode 2 enables the number edit and spin. Tag mode 1 with
    // track mode 2 disables both and enables only the cover check.
    const bool number = custom && m_trackNumMode == 2;
    m_trackEdit->setEnabled(number);
    m_trackSpin->setEnabled(number);
    // m_titleAsFileName must be current here, so every caller runs ReadRadios first.
    m_titleEdit->setEnabled(custom && !m_titleAsFileName);
    m_carryCoverCheck->setEnabled(m_tagMode == 1);
}

// Touches only the title edit, since the tag mode that gates the other fields is unchanged. The
// check is enabled only under custom mode, so it can be clicked only then.
void CPageOptID3::OnTitleAsFileNameClicked()
{
    ReadRadios();
    const bool on = !m_titleAsFileName;
    m_titleEdit->setEnabled(on);
    if (on)
        m_titleEdit->setFocus();
}

void CPageOptID3::OnTrackModeClicked()
{
    ReadRadios();
    const bool custom = m_trackNumMode == 2;
    m_trackEdit->setEnabled(custom);
    m_trackSpin->setEnabled(custom);
    if (custom)
        m_trackEdit->setFocus();
}

bool CPageOptID3::OnKillActive()
{
    if (!IsCreated())
        return true;
    ReadRadios();
    bool isNumber = false;
    // trimmed lets surrounding blanks pass: " 7 " gives 7. toInt reports failure for empty text,
    // for text such as "12a", and for numbers past int.
    const int number = m_trackEdit->text().trimmed().toInt(&isNumber);
    if (!isNumber) {
        Message("Please enter an integer.", MessageIcon::Exclamation);
        m_trackEdit->setFocus();
        m_trackEdit->selectAll();
        return false;
    }
    // Matches the spin control's range: "256" stops here with the text selected, and returning
    // false keeps the page active. The members ReadRadios set above keep their new values even so.
    if (number < 0 || number > 255) {
        Message("Please enter an integer between 0 and 255.", MessageIcon::Exclamation);
        m_trackEdit->setFocus();
        m_trackEdit->selectAll();
        return false;
    }
    // The text fields are copied only after the number passes, so a failed check leaves the old
    // strings.
    m_customTrackNum = number;
    m_title = m_titleEdit->text().toStdString();
    m_artist = m_artistEdit->text().toStdString();
    m_album = m_albumEdit->text().toStdString();
    m_year = m_yearEdit->text().toStdString();
    m_genre = m_genreList->currentText().toStdString();
    m_comment = m_commentEdit->text().toStdString();
    m_composer = m_composerEdit->text().toStdString();
    m_copyright = m_copyrightEdit->text().toStdString();
    return true;
}
