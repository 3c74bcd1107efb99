#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/AudioWriter.h"
#include "wmrt/WmRuntime.h"

struct Settings;

// The Windows Media format a target asks for: from the automatic rule
// (ChooseWmaAutoParams, the source's channel count) when "WMAAutoEncParam"
// is set, else the stored "WMASampleRate", "WMABitRate" and "WMAChannels".
struct WmaRequest {
    int32_t sampleRate;
    int32_t bitRate;
    int32_t channels;
};
WmaRequest ResolveWmaRequest(const Settings& settings, int32_t sourceRate, int32_t sourceChannels);

// Windows Media writer for the WMA, "WMV (audio track)" and "ASF (audio
// track)" targets: one audio stream through the Windows Media runtime.
//
// SetCodecParams takes a `const wmrt::MediaType*`: the media type of an entry
// of the WmaFormatList (not owned; it must outlive Open). SetSampleRate and
// SetChannels give the PCM that Write receives; the runtime converts it to
// the chosen format.
class CWmaWriter : public CAudioWriter {
public:
    CWmaWriter() = default;
    ~CWmaWriter() override;

    void SetTags(const std::string& title, const std::string& artist, const std::string& album,
                 const std::string& genre, const std::string& year, const std::string& comment,
                 const std::string& composer, const std::string& copyright, int32_t track) override;
    void SetOutputPath(const std::string& path) override;
    void SetSampleRate(int32_t rate) override;
    void SetChannels(int32_t count) override;
    void SetBitRate(int32_t bitsPerSecond) override;
    void SetCodecParams(const void* record) override;
    int32_t Open() override;
    int32_t Write(const int16_t* left, const int16_t* right, int32_t frames) override;
    void Close() override;

    // Time stamp of the next sample, in 100-ns units.
    int64_t SampleTime() const { return m_sampleTime; }

private:
    bool Begin();
    void WriteAttributes();
    void Reset();

    std::optional<std::u16string> m_title, m_album, m_artist, m_genre, m_year, m_comment;
    uint32_t m_trackNumber = 0;
    std::optional<std::u16string> m_composer, m_copyright;
    std::string m_path;
    int32_t m_sampleRate = 0;
    int32_t m_bitsPerSample = 0;
    int32_t m_channels = 0;
    const wmrt::MediaType* m_format = nullptr;
    int32_t m_bitRate = 0;
    std::unique_ptr<wmrt::IWriter> m_writer;
    std::unique_ptr<wmrt::Buffer> m_sample;  // the interleaved block handed to the runtime
    wmrt::IHeaderInfo* m_headerInfo = nullptr;
    std::unique_ptr<wmrt::IProfile> m_profile;
    uint32_t m_inputNumber = 0;
    int64_t m_sampleTime = 0;
    bool m_writing = false;
};
