#pragma once

#include <functional>
#include <vector>

#include "app/OptPage.h"
#include "app/OptionsModel.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

// "WMA/WMV/ASF": one Windows Media audio format for the three Windows
// Media output formats, or Auto.
class CPageWMAOptions : public COptPage {
    Q_OBJECT
public:
    // runtimeCheck: the main window's Windows Media runtime check (loads the
    // runtime and builds the format list, or offers the download); formats:
    // the format list as it stands afterwards.
    CPageWMAOptions(std::function<bool()> runtimeCheck, std::function<std::vector<options::WmaChoice>()> formats,
                    QWidget* parent = nullptr);

    void OnApply() override;

    int m_auto = 1;
    int m_sampleRate = 44100;
    int m_bitRate = 128000;
    int m_channels = 2;

protected:
    void OnInitDialog() override;

private:
    QComboBox* m_encodingList = nullptr;
    std::function<bool()> m_runtimeCheck;
    std::function<std::vector<options::WmaChoice>()> m_listFormats;
    std::vector<options::WmaChoice> m_formats;
};

// "AMR": narrow or wide band, the bit-rate mode of each, and DTX.
class CAMROptPage : public COptPage {
    Q_OBJECT
public:
    explicit CAMROptPage(QWidget* parent = nullptr);

    bool OnKillActive() override;
    void OnApply() override;

    int m_dtx = 0;
    int m_band = 0;  // 0 narrow band, 1 wide band
    int m_nbMode = 6;
    int m_wbMode = 6;

protected:
    void OnInitDialog() override;

private:
    void ReadBandAndDtx();
    void ApplyBand();

    QComboBox* m_wbList = nullptr;
    QComboBox* m_nbList = nullptr;
    QRadioButton* m_nbRadio = nullptr;
    QRadioButton* m_wbRadio = nullptr;
    QCheckBox* m_dtxCheck = nullptr;
};

// "AWB": the bit-rate mode of the wide-band (.awb) format, and DTX.
class CAWBOptPage : public COptPage {
    Q_OBJECT
public:
    explicit CAWBOptPage(QWidget* parent = nullptr);

    bool OnKillActive() override;
    void OnApply() override;

    int m_dtx = 0;
    int m_wbMode = 6;

protected:
    void OnInitDialog() override;

private:
    QComboBox* m_bitRateList = nullptr;
    QCheckBox* m_dtxCheck = nullptr;
};
