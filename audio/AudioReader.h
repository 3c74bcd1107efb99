#pragma once

#include <cstdint>
#include <string>

#include "audio/TagSet.h"

// Most frames a reader delivers per Read: the engine's planes hold 1152
// 16-bit samples (2304 bytes) each.
inline constexpr int32_t kMaxBlockFrames = 1152;
inline constexpr int32_t kBlockBytes = kMaxBlockFrames * 2;

// Source reader contract. Audio leaves a reader as planar signed 16-bit
// samples in machine order: left (or mono) and, when GetOutputChannels() is 2,
// right. Sources with more than two channels are folded to two by the reader.
//
// Success is reported as non-zero, failure as 0; no exception leaves a reader.
class CAudioReader {
public:
    CAudioReader() = default;
    CAudioReader(const CAudioReader&) = delete;
    CAudioReader& operator=(const CAudioReader&) = delete;

    // Releases the file and decoder; harmless when not open. Ends with ResetFields().
    virtual void Close() = 0;
    // Opens path (UTF-8) and fills every field. preferredRate is a wish for the
    // decoding rate used only by readers that render audio themselves; 0 = none.
    // Implementations call Close() first so a reader can be opened again.
    virtual int32_t Open(const std::string& path, int32_t preferredRate) = 0;
    // Decodes at most kMaxBlockFrames frames; right may be null when
    // GetOutputChannels() is 1. Returns frames delivered; <= 0 is the end.
    virtual int32_t Read(int16_t* left, int16_t* right) = 0;
    // 0 after a failed Open that found no audio stream to decode.
    virtual int32_t HasAudio();
    virtual int64_t GetTotal();
    virtual int64_t GetPosition();
    virtual int32_t GetDuration();
    virtual int32_t GetChannels();
    virtual int32_t GetOutputChannels();
    virtual int32_t GetSampleRate();
    virtual int32_t GetBitsPerSample();
    virtual int32_t GetBitRate();
    // Fills the nine texts and returns non-zero when the source has tags;
    // returns 0 and leaves tags untouched otherwise.
    virtual int32_t GetTags(TagSet& tags);
    virtual ~CAudioReader() = default;

protected:
    void ResetFields();

    int64_t m_total = 0;            // extent in the reader's own progress unit
    int64_t m_position = 0;         // progress so far, same unit
    int32_t m_duration = 0;         // whole seconds, truncated
    int32_t m_sampleRate = 0;       // Hz
    int32_t m_channels = 0;         // as stored in the source (may exceed 2)
    int32_t m_outputChannels = 0;   // planes Read fills: 1 or 2
    int32_t m_bitsPerSample = 0;    // of delivered samples: 16
    int32_t m_bytesPerSample = 0;   // of delivered samples: 2
    int32_t m_bitRate = 0;          // kbit/s of the source
};
