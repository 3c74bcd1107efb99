#pragma once

#include <cstdint>
#include <list>

#include "wmrt/WmRuntime.h"

// One Windows Media audio format the runtime offers: its media type (with the
// WAVEFORMATEX record) and its bit rate in bit/s as the runtime reports it.
struct WmaFormat {
    wmrt::MediaType mediaType;
    uint32_t bitRate = 0;

    int32_t SampleRate() const { return static_cast<int32_t>(mediaType.wave.samplesPerSec); }
    int32_t Channels() const { return mediaType.wave.channels; }
};

// The audio formats of the runtime, by ascending sample rate, then ascending
// bit rate; no two with the same rate, bit rate and channel count. Entries
// keep their address while listed (writers and the options page refer to them).
class WmaFormatList {
public:
    using const_iterator = std::list<WmaFormat>::const_iterator;

    void Clear() { m_formats.clear(); }
    // Inserts in order; false (nothing added) for a duplicate.
    bool Insert(const wmrt::MediaType& mediaType, uint32_t bitRate);
    size_t Size() const { return m_formats.size(); }
    bool Empty() const { return m_formats.empty(); }
    const_iterator begin() const { return m_formats.begin(); }
    const_iterator end() const { return m_formats.end(); }

private:
    std::list<WmaFormat> m_formats;
};

// Fills list from the codec information of the loaded Windows Media runtime
// (or of the given one): the Windows Media Audio (0x161) and Professional
// (0x162) formats of at most two channels, except those whose description
// carries the "(A/V)" marker. Non-zero when every runtime call succeeded;
// 0 and an empty list when no runtime is loaded.
int32_t BuildWmaFormatList(WmaFormatList& list);
int32_t BuildWmaFormatList(WmaFormatList& list, const wmrt::RuntimeEntryPoints* runtime);

// The format that fits the request best: only formats with exactly the
// requested channel count count; the requested rate with the nearest bit rate
// (a tie goes to the higher), else the lowest bit rate of the next higher
// rate, else the last format of a lower rate. Null when none fits.
const WmaFormat* FindWmaFormat(const WmaFormatList& list, int32_t sampleRate, int32_t bitRate, int32_t channels);
