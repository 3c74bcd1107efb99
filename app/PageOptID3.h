#pragma once

#include <string>

#include "app/OptPage.h"

class CStepSpinCtrl;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

// The "ID3" page: which tags go into the output and the custom tag itself.
class CPageOptID3 : public COptPage {
    Q_OBJECT
public:
    explicit CPageOptID3(QWidget* parent = nullptr);

    bool OnKillActive() override;

    // Radio indexes: tag mode 0 custom, 1 transfer, 2 none; track-number mode
    // 0 none, 1 sequence number in list, 2 custom.
    int m_tagMode = 2;
    std::string m_year;
    std::string m_title;
    std::string m_comment;
    std::string m_artist;
    std::string m_album;
    int m_titleAsFileName = 1;
    int m_customTrackNum = 0;
    int m_trackNumMode = 0;
    std::string m_composer;
    std::string m_copyright;
    std::string m_genre;
    int m_carryCover = 1;

protected:
    void OnInitDialog() override;

private:
    void ReadRadios();
    void ApplyEnableRule();
    void OnTitleAsFileNameClicked();
    void OnTrackModeClicked();

    CStepSpinCtrl* m_trackSpin = nullptr;
    QComboBox* m_genreList = nullptr;
    QRadioButton* m_tagRadios[3] = {};
    QRadioButton* m_trackRadios[3] = {};
    QLineEdit* m_trackEdit = nullptr;
    QCheckBox* m_titleAsFileNameCheck = nullptr;
    QCheckBox* m_carryCoverCheck = nullptr;
    QLineEdit* m_titleEdit = nullptr;
    QLineEdit* m_artistEdit = nullptr;
    QLineEdit* m_albumEdit = nullptr;
    QLineEdit* m_yearEdit = nullptr;
    QLineEdit* m_commentEdit = nullptr;
    QLineEdit* m_composerEdit = nullptr;
    QLineEdit* m_copyrightEdit = nullptr;
};
