/*
 * Builds a settings page whose controls edit output options held in member fields: the extension
 * filter for added folders, the mono channel choice, volume and loudness handling, the output
 * folder, what to do when a target exists, and two fallback and follow-up flags. OnInitDialog
 * creates the controls, loads the fields into them and wires their signals, and the Update helpers
 * enable or disable groups of controls as choices change. OnKillActive reads every control back
 * into the fields and validates them, returning false to keep the page open. FillCombo and
 * ComboValue carry option list models in and out of combo boxes, with each item's integer value
 * kept as its item data.
 */
#include "app/OptOutputPage.h"

#include "app/FileDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/OptionsModel.h"
#include "app/StepSpinCtrl.h"
#include "settings/Settings.h"

// Clears the combo and adds one entry per model item, storing the item's value as item data so
// ComboValue can read it back; the model's selected index is then made current.
void FillCombo(QComboBox* combo, const options::ListModel& model)
{
    combo->clear();
    for (const options::ListItem& item : model.items)
        combo->addItem(QString::fromStdString(item.text), item.value);
    combo->setCurrentIndex(model.selected);
}

// An index of -1 means no current item, for example in an empty combo, so the caller's fallback is
// returned rather than a value read from a missing item.
int ComboValue(const QComboBox* combo, int fallback)
{
    if (combo->currentIndex() < 0)
        return fallback;
    return combo->itemData(combo->currentIndex()).toInt();
}

namespace {

// Default for m_pickFolder, set in the constructor; OnBrowse calls through that member and treats
// an empty string as a cancel.
std::string DefaultFolderPicker(QWidget* parent, const std::string& prompt, const std::string& start)
{
    return PickFolder(parent, prompt, start);
}

}  // namespace

// Only the title, object name and picker are set here; the controls are built later in
// OnInitDialog, so OnKillActive checks IsCreated before it reads them.
COptOutputPage::COptOutputPage(QWidget* parent)
    : COptPage(QStringLiteral("General"), parent)
    , m_pickFolder(DefaultFolderPicker)
{
    setObjectName("211");
}

// Builds every control first, then loads the fields into them, and connects the signals last, so
// filling the combos does not run their handlers.
void COptOutputPage::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);

    auto* filterBox = new QGroupBox(this);
    auto* filterLayout = new QVBoxLayout(filterBox);
    m_filterCheck = new QCheckBox(
        QStringLiteral("O&nly add the following file extensions for \"Add Folder\" and Drag/Drop"), filterBox);
    m_filterCheck->setObjectName("1080");
    m_filterEdit = new QLineEdit(filterBox);
    m_filterEdit->setObjectName("1081");
    m_hiddenCheck = new QCheckBox(QStringLiteral("&Do not load hidden files"), filterBox);
    m_hiddenCheck->setObjectName("1082");
    filterLayout->addWidget(m_filterCheck);
    filterLayout->addWidget(m_filterEdit);
    filterLayout->addWidget(m_hiddenCheck);
    layout->addWidget(filterBox);

    auto* monoBox = new QGroupBox(this);
    auto* monoLayout = new QHBoxLayout(monoBox);
    // A radio's id in the group is its index, and OnKillActive stores the checked index as
    // m_monoType, so this text order fixes the stored values 0 to 2.
    const char* monoTexts[3] = {"(L+R) / &2 (default)", "&L channel", "&R channel"};
    auto* monoGroup = new QButtonGroup(monoBox);
    for (int i = 0; i < 3; ++i) {
        m_monoRadios[i] = new QRadioButton(QString::fromUtf8(monoTexts[i]), monoBox);
        m_monoRadios[i]->setObjectName(QString::number(1025 + i));
        monoGroup->addButton(m_monoRadios[i], i);
        monoLayout->addWidget(m_monoRadios[i]);
    }
    auto* helpButton = new QPushButton(QStringLiteral("?"), monoBox);
    helpButton->setObjectName("1104");
    helpButton->setFixedWidth(24);
    monoLayout->addWidget(helpButton);
    monoLayout->addStretch(1);
    layout->addWidget(monoBox);

    auto* grid = new QGridLayout;
    int row = 0;
    auto* volumeLabel = new QLabel(QStringLiteral("Output &Volume:"), this);
    m_volumeEdit = new QLineEdit(this);
    m_volumeEdit->setObjectName("1115");
    // The validator only limits what can be typed to whole numbers from 0 to 32767; OnKillActive
    // still refuses text that does not parse as an integer.
    m_volumeEdit->setValidator(new QIntValidator(0, 32767, m_volumeEdit));
    m_volumeEdit->setMaximumWidth(80);
    volumeLabel->setBuddy(m_volumeEdit);
    m_volumeSpin = new CStepSpinCtrl(this);
    m_volumeSpin->setObjectName("1116");
    m_volumeSpin->SetBuddy(m_volumeEdit);
    auto* volumeRow = new QHBoxLayout;
    volumeRow->setSpacing(0);
    volumeRow->addWidget(m_volumeEdit);
    volumeRow->addWidget(m_volumeSpin);
    volumeRow->addWidget(new QLabel(QStringLiteral(" %"), this));
    volumeRow->addStretch(1);
    grid->addWidget(volumeLabel, row, 0);
    grid->addLayout(volumeRow, row++, 1, 1, 3);

    // Loudness: the volume above, normalising to a target, or ReplayGain tags.
    auto* loudnessBox = new QGroupBox(this);
    auto* loudnessLayout = new QGridLayout(loudnessBox);
    auto* loudnessGroup = new QButtonGroup(loudnessBox);
    const char* loudnessTexts[3] = {"Volume", "Normalise to", "Write ReplayGain tags"};
    // The index i is the stored loudness mode, and UpdateLoudnessControls looks up radios by
    // kLoudnessNormalize and kLoudnessVolume, so those constants must match the positions here.
    for (int i = 0; i < 3; ++i) {
        m_loudnessRadios[i] = new QRadioButton(QString::fromUtf8(loudnessTexts[i]), loudnessBox);
        m_loudnessRadios[i]->setObjectName(QString::number(1301 + i));
        loudnessGroup->addButton(m_loudnessRadios[i], i);
    }
    m_targetSpin = new QDoubleSpinBox(loudnessBox);
    m_targetSpin->setObjectName("1304");
    m_targetSpin->setDecimals(1);
    m_targetSpin->setSingleStep(1.0);
    // Target and ceiling are stored as integer tenths and shown as decimals: a stored -230 shows
    // as -23.0 LUFS, and OnKillActive multiplies by ten and rounds to store it again.
    m_targetSpin->setRange(kLoudnessTargetMin / 10.0, kLoudnessTargetMax / 10.0);
    m_targetSpin->setSuffix(QStringLiteral(" LUFS"));
    m_ceilingSpin = new QDoubleSpinBox(loudnessBox);
    m_ceilingSpin->setObjectName("1305");
    m_ceilingSpin->setDecimals(1);
    m_ceilingSpin->setSingleStep(0.5);
    m_ceilingSpin->setRange(kTruePeakCeilingMin / 10.0, kTruePeakCeilingMax / 10.0);
    m_ceilingSpin->setSuffix(QStringLiteral(" dBTP"));
    auto* ceilingLabel = new QLabel(QStringLiteral("True peak &ceiling:"), loudnessBox);
    ceilingLabel->setBuddy(m_ceilingSpin);
    m_albumCheck = new QCheckBox(QStringLiteral("The same gain for every file of the run"), loudnessBox);
    m_albumCheck->setObjectName("1306");
    loudnessLayout->addWidget(m_loudnessRadios[0], 0, 0);
    loudnessLayout->addWidget(m_loudnessRadios[1], 1, 0);
    loudnessLayout->addWidget(m_targetSpin, 1, 1);
    loudnessLayout->addWidget(ceilingLabel, 1, 2);
    loudnessLayout->addWidget(m_ceilingSpin, 1, 3);
    loudnessLayout->addWidget(m_loudnessRadios[2], 2, 0, 1, 4);
    loudnessLayout->addWidget(m_albumCheck, 3, 0, 1, 4);
    loudnessLayout->setColumnStretch(4, 1);
    grid->addWidget(loudnessBox, row++, 0, 1, 4);

    auto* folderListLabel = new QLabel(QStringLiteral("&Output folder:"), this);
    m_outputFolderList = new QComboBox(this);
    m_outputFolderList->setObjectName("1074");
    folderListLabel->setBuddy(m_outputFolderList);
    grid->addWidget(folderListLabel, row, 0);
    grid->addWidget(m_outputFolderList, row++, 1, 1, 3);

    auto* folderLabel = new QLabel(QStringLiteral("Custom &folder:"), this);
    m_folderEdit = new QLineEdit(this);
    m_folderEdit->setObjectName("1042");
    folderLabel->setBuddy(m_folderEdit);
    m_browseButton = new QPushButton(QStringLiteral("Bro&wse"), this);
    m_browseButton->setObjectName("1044");
    m_openButton = new QPushButton(QStringLiteral("O&pen"), this);
    m_openButton->setObjectName("1180");
    grid->addWidget(folderLabel, row, 0);
    grid->addWidget(m_folderEdit, row, 1);
    grid->addWidget(m_browseButton, row, 2);
    grid->addWidget(m_openButton, row++, 3);

    m_keepTreeCheck = new QCheckBox(QStringLiteral("&Keep original directory tree"), this);
    m_keepTreeCheck->setObjectName("1019");
    grid->addWidget(m_keepTreeCheck, row++, 1, 1, 3);

    auto* existsLabel = new QLabel(QStringLiteral("If target file &exists "), this);
    m_targetExistsList = new QComboBox(this);
    m_targetExistsList->setObjectName("1102");
    existsLabel->setBuddy(m_targetExistsList);
    grid->addWidget(existsLabel, row, 0);
    grid->addWidget(m_targetExistsList, row++, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    m_myDocumentsCheck =
        new QCheckBox(QStringLiteral("Output files to \"&My Documents\" if creating file failure"), this);
    m_myDocumentsCheck->setObjectName("1100");
    m_browseWhenDoneCheck = new QCheckBox(QStringLiteral("&Browse output folder when conversion completes"), this);
    m_browseWhenDoneCheck->setObjectName("1098");
    layout->addWidget(m_myDocumentsCheck);
    layout->addWidget(m_browseWhenDoneCheck);
    layout->addStretch(1);

    // Values into the controls.
    m_filterCheck->setChecked(m_enableExtFilter != 0);
    m_filterEdit->setText(QString::fromStdString(m_filterExts));
    m_hiddenCheck->setChecked(m_doNotLoadHiddenFiles != 0);
    // A stored value outside 0 to 2 leaves no radio checked, and OnKillActive then keeps that
    // value because no radio matches.
    if (m_monoType >= 0 && m_monoType < 3)
        m_monoRadios[m_monoType]->setChecked(true);
    m_folderEdit->setText(QString::fromStdString(m_customFolder));
    m_keepTreeCheck->setChecked(m_createDirs != 0);
    m_myDocumentsCheck->setChecked(m_outputFiles2MyDocuments != 0);
    m_browseWhenDoneCheck->setChecked(m_browseOutputFolder != 0);

    // One click moves the volume by 10 percent.
    m_volumeSpin->SetRange(10, 32767);
    m_volumeSpin->SetStep(10);
    m_volumeEdit->setText(QString::number(m_volume));

    // Clamping keeps the array index and the spin values in range: a stored mode of 5 checks the
    // third radio, and OnKillActive writes back the clamped value.
    m_loudnessRadios[std::clamp(m_loudnessMode, 0, 2)]->setChecked(true);
    m_targetSpin->setValue(std::clamp(m_loudnessTarget, kLoudnessTargetMin, kLoudnessTargetMax) / 10.0);
    m_ceilingSpin->setValue(std::clamp(m_truePeakCeiling, kTruePeakCeilingMin, kTruePeakCeilingMax) / 10.0);
    m_albumCheck->setChecked(m_loudnessAlbum != 0);
    UpdateLoudnessControls();
    connect(loudnessGroup, &QButtonGroup::idClicked, this, [this] { UpdateLoudnessControls(); });

    // The stored option is replaced by the value the model actually selected, or 199 when it
    // selected none, so an unknown stored value is normalised even if the user changes nothing.
    options::ListModel folders = options::OutputFolderList(m_destOutputFolderOpt);
    FillCombo(m_outputFolderList, folders);
    m_destOutputFolderOpt = folders.SelectedValue(199);
    // Called directly because the combo's signal is only connected further down, after the fill.
    UpdateCustomFolderControls();

    options::ListModel exists = options::TargetExistsList(m_targetExistsOpt);
    FillCombo(m_targetExistsList, exists);
    // Same normalisation as the folder option, with 11 as the fallback.
    m_targetExistsOpt = exists.SelectedValue(11);

    // Matches the edit to the checkbox at start; afterwards OnFilterClicked keeps them in step.
    m_filterEdit->setEnabled(m_filterCheck->isChecked());

    connect(m_outputFolderList, &QComboBox::currentIndexChanged, this, [this] { UpdateCustomFolderControls(); });
    connect(m_browseButton, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_openButton, &QPushButton::clicked, this, [this] { OnOpenFolder(); });
    connect(helpButton, &QPushButton::clicked, this, [this] { OnMonoHelp(); });
    connect(m_filterCheck, &QCheckBox::clicked, this, [this] { OnFilterClicked(); });
}

// The volume applies unless normalising; target and ceiling only when
// normalising; one gain for the run with either loudness mode.
void COptOutputPage::UpdateLoudnessControls()
{
    // Runs at start and on every click in the loudness group; the third mode enables both the
    // volume and the one-gain checkbox, but not the target or the ceiling.
    const bool normalise = m_loudnessRadios[kLoudnessNormalize]->isChecked();
    const bool volume = m_loudnessRadios[kLoudnessVolume]->isChecked();
    m_volumeEdit->setEnabled(!normalise);
    m_volumeSpin->setEnabled(!normalise);
    m_targetSpin->setEnabled(normalise);
    m_ceilingSpin->setEnabled(normalise);
    m_albumCheck->setEnabled(!volume);
}

void COptOutputPage::UpdateCustomFolderControls()
{
    // Only the option value 399 enables the custom-folder controls; with nothing selected the
    // fallback 199 keeps them disabled.
    const bool custom = ComboValue(m_outputFolderList, 199) == 399;
    m_folderEdit->setEnabled(custom);
    m_browseButton->setEnabled(custom);
    m_openButton->setEnabled(custom);
    m_keepTreeCheck->setEnabled(custom);
}

void COptOutputPage::OnBrowse()
{
    // Trailing slashes are trimmed before the picker opens, but a lone "/" stays: "/music/out//"
    // starts at "/music/out".
    std::string start = m_folderEdit->text().toStdString();
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    // With no picker set, or when the picker is cancelled, the result is empty and the edit is
    // left unchanged.
    std::string chosen = m_pickFolder ? m_pickFolder(this, "Please choose an output folder:", start) : std::string();
    if (chosen.empty())
        return;
    // The chosen path always ends in a slash; if the result is 520 characters or longer it is
    // dropped without a message.
    if (chosen.back() != '/')
        chosen += '/';
    if (chosen.size() >= 520)
        return;
    m_folderEdit->setText(QString::fromStdString(chosen));
}

void COptOutputPage::OnOpenFolder()
{
    const std::string folder = m_folderEdit->text().toStdString();
    std::error_code error;
    // The error_code overload makes a missing or unreadable path return false instead of throwing;
    // an empty edit also goes to the message below.
    if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
        // An existing folder is handed to the desktop as typed; with no desktop set nothing
        // happens and no message is shown.
        if (m_desktop)
            m_desktop->OpenUrl(folder);
        return;
    }
    std::string message = "The folder \"" + folder +
                          "\" doesn't exist yet.\n\nNote: the program will create the folder automatically when "
                          "converting files.";
    Message(message, MessageIcon::Exclamation);
}

void COptOutputPage::OnMonoHelp()
{
    Message("In general, the output sound equals to \"(L+R)/2,\" which contains left and right channels.\n\n"
            "\"L channel\" means the program outputs left channel of original stereo file. And \"R channel\" means "
            "right channel. It's very useful when you want to convert a stereo file into two files that contains "
            "left and right channels distinguishingly.",
            MessageIcon::Information);
}

void COptOutputPage::OnFilterClicked()
{
    const bool on = m_filterCheck->isChecked();
    m_filterEdit->setEnabled(on);
    if (on)
        m_filterEdit->setFocus();
}

// Returns true to let the page be left, or false after a message with focus on the control at
// fault. Fields are written as they are read, so on a false return the fields before the failing
// check already hold their new values.
bool COptOutputPage::OnKillActive()
{
    if (!IsCreated())
        return true;
    // Read every control.
    m_enableExtFilter = m_filterCheck->isChecked() ? 1 : 0;
    m_filterExts = m_filterEdit->text().toStdString();
    m_doNotLoadHiddenFiles = m_hiddenCheck->isChecked() ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        if (m_monoRadios[i]->isChecked())
            m_monoType = i;
    }
    bool isNumber = false;
    // Leading and trailing spaces are ignored; empty text or text like "12a" fails, and the parsed
    // value is not checked against the spin range.
    const int volume = m_volumeEdit->text().trimmed().toInt(&isNumber);
    if (!isNumber) {
        Message("Please enter an integer.", MessageIcon::Exclamation);
        m_volumeEdit->setFocus();
        m_volumeEdit->selectAll();
        return false;
    }
    m_volume = volume;
    for (int i = 0; i < 3; ++i) {
        if (m_loudnessRadios[i]->isChecked())
            m_loudnessMode = i;
    }
    // Rounding rather than truncating keeps -14.0 as -140 even when the double value times ten
    // comes out as -139.999...
    m_loudnessTarget = static_cast<int>(std::lround(m_targetSpin->value() * 10.0));
    m_truePeakCeiling = static_cast<int>(std::lround(m_ceilingSpin->value() * 10.0));
    m_loudnessAlbum = m_albumCheck->isChecked() ? 1 : 0;
    m_customFolder = m_folderEdit->text().toStdString();
    m_createDirs = m_keepTreeCheck->isChecked() ? 1 : 0;
    m_outputFiles2MyDocuments = m_myDocumentsCheck->isChecked() ? 1 : 0;
    m_browseOutputFolder = m_browseWhenDoneCheck->isChecked() ? 1 : 0;
    // The current field value is the fallback, so a combo with nothing selected leaves the option
    // as it was.
    m_destOutputFolderOpt = ComboValue(m_outputFolderList, m_destOutputFolderOpt);

    // A custom folder choice with an empty path is refused. This check runs before the filter
    // check, so only one message is shown per attempt.
    if (m_destOutputFolderOpt == 399 && m_customFolder.empty()) {
        Message("Please choose an output folder.", MessageIcon::Exclamation);
        m_folderEdit->setFocus();
        return false;
    }

    // The cleaned list is written back into the edit so the user sees what will be kept, and the
    // emptiness check uses the cleaned text, so input that cleans to nothing is refused while the
    // filter is on.
    m_filterExts = options::CleanFilterExtensions(m_filterExts);
    m_filterEdit->setText(QString::fromStdString(m_filterExts));
    if (m_enableExtFilter && m_filterExts.empty()) {
        Message("Please enter file extensions you need to filter.", MessageIcon::Exclamation);
        m_filterEdit->setFocus();
        return false;
    }

    // Read last, so this field only changes when every check above has passed.
    m_targetExistsOpt = ComboValue(m_targetExistsList, m_targetExistsOpt);
    return true;
}
