#pragma once

#include <vector>

#include "app/OptPage.h"
#include "app/OptionsModel.h"

class QCheckBox;
class QComboBox;

// "Audio Options": codec, sample rate, bit rate and channels of one
// media-library output format.
class CPageOptAudio : public COptPage {
    Q_OBJECT
public:
    // choices: the row's codec options in display order; formatId names the row.
    CPageOptAudio(const QString& title, int formatId, std::vector<options::CodecChoice> choices,
                  QWidget* parent = nullptr);

    bool OnKillActive() override;
    void OnApply() override;

    int FormatId() const { return m_formatId; }

    // The row's five values, in the row's order.
    int m_auto = 0;
    int m_codec = 0;
    int m_sampleRate = 0;  // 0 = automatic
    int m_bitRate = 0;     // 0 = automatic
    int m_channels = 0;    // 0 = automatic

protected:
    void OnInitDialog() override;

private:
    void Fill();
    void ApplyEnableRule();
    void OnCodecChanged();

    QComboBox* m_channelsList = nullptr;
    QComboBox* m_codecList = nullptr;
    QComboBox* m_sampleRateList = nullptr;
    QComboBox* m_bitRateList = nullptr;
    QCheckBox* m_autoCheck = nullptr;
    std::vector<options::CodecChoice> m_choices;
    int m_formatId = 0;
    bool m_hasSampleRateList = false;
    bool m_hasBitRateList = false;
};
