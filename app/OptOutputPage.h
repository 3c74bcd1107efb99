#pragma once

#include <functional>
#include <string>

#include "app/OptPage.h"

class CStepSpinCtrl;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The "General" page: output folder, existing-target policy, the rule that
// turns two channels into one, the output volume or loudness normalising or
// ReplayGain tags, and the Add Folder filter.
class COptOutputPage : public COptPage {
    Q_OBJECT
public:
    explicit COptOutputPage(QWidget* parent = nullptr);

    bool OnKillActive() override;

    // The folder browser; tests replace it. Receives the prompt and the folder
    // to preselect, returns the chosen folder or "" when cancelled.
    using FolderPicker = std::function<std::string(QWidget* parent, const std::string& prompt,
                                                   const std::string& start)>;
    void SetFolderPicker(FolderPicker picker) { m_pickFolder = std::move(picker); }

    // The values the page edits (copied in before it runs, out after OK).
    std::string m_customFolder;
    int m_createDirs = 0;
    int m_browseOutputFolder = 1;
    int m_monoType = 0;
    int m_outputFiles2MyDocuments = 1;
    std::string m_filterExts;
    int m_enableExtFilter = 0;
    int m_volume = 100;
    int m_doNotLoadHiddenFiles = 0;
    int m_destOutputFolderOpt = 199;
    int m_targetExistsOpt = 11;
    int m_loudnessMode = 0;       // 0 volume, 1 normalise, 2 ReplayGain tags
    int m_loudnessTarget = -160;  // LUFS x 10
    int m_truePeakCeiling = -10;  // dBTP x 10
    int m_loudnessAlbum = 0;

protected:
    void OnInitDialog() override;

private:
    void UpdateCustomFolderControls();
    void OnBrowse();
    void OnOpenFolder();
    void OnMonoHelp();
    void OnFilterClicked();
    void UpdateLoudnessControls();

    CStepSpinCtrl* m_volumeSpin = nullptr;
    QComboBox* m_targetExistsList = nullptr;
    QComboBox* m_outputFolderList = nullptr;
    QCheckBox* m_filterCheck = nullptr;
    QLineEdit* m_filterEdit = nullptr;
    QCheckBox* m_hiddenCheck = nullptr;
    QRadioButton* m_monoRadios[3] = {};
    QLineEdit* m_volumeEdit = nullptr;
    QLineEdit* m_folderEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QCheckBox* m_keepTreeCheck = nullptr;
    QCheckBox* m_myDocumentsCheck = nullptr;
    QCheckBox* m_browseWhenDoneCheck = nullptr;
    QRadioButton* m_loudnessRadios[3] = {};
    QDoubleSpinBox* m_targetSpin = nullptr;
    QDoubleSpinBox* m_ceilingSpin = nullptr;
    QCheckBox* m_albumCheck = nullptr;
    FolderPicker m_pickFolder;
};

// Fills a drop-down list from a list model (text, value as item data, selection).
namespace options { struct ListModel; }
void FillCombo(QComboBox* combo, const options::ListModel& model);
// Value of the selected item of such a list, or fallback when none is selected.
int ComboValue(const QComboBox* combo, int fallback);
