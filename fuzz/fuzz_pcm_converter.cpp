// The PCM converter driven by declared formats, as a hostile header would
// declare them: the first ten bytes give the source and destination rates
// (1 kHz to 400 kHz), channel counts (1 or 2) and sample widths (8 or 16 bits),
// then a block size; the rest is sample data fed block by block into output
// planes of exactly the promised size, (destination rate / source rate + 1)
// x frames, and the filter's tail flushed into the same planes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/PcmConverter.h"

namespace {

// 1000 Hz to 400 kHz. A lower declared rate is a fault of its own: the
// engine sizes the output planes by the ratio (a 1 Hz source bound for
// 48 kHz would want 110 MB a plane), so it is not fuzzed here.
uint32_t Rate(const uint8_t* p)
{
    return 1000 + (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2] & 0x0F) << 16) % 399001;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    AudioFormat source{1 + (data[6] & 1), int32_t(Rate(data)), (data[6] & 2) ? 8 : 16};
    AudioFormat destination{1 + (data[7] & 1), int32_t(Rate(data + 3)), (data[7] & 2) ? 8 : 16};
    const size_t ratio = size_t(destination.sampleRate / source.sampleRate) + 1;
    // Keep each output block within 4 MB of samples.
    const size_t maxFrames = std::max<size_t>(1, (size_t(1) << 21) / ratio);
    const size_t blockFrames = std::min<size_t>(1 + (size_t(data[8]) | size_t(data[9]) << 8) % 1152, maxFrames);
    data += 10;
    size -= 10;

    CPcmConverter converter;
    converter.Prepare(source, destination);
    const size_t inBytes = size_t(source.bitsPerSample / 8);
    const size_t outBytes = size_t(destination.bitsPerSample / 8);
    const size_t frameBytes = inBytes * size_t(source.channels);
    std::vector<uint8_t> inLeft, inRight;
    std::vector<uint8_t> outLeft(ratio * blockFrames * outBytes), outRight(ratio * blockFrames * outBytes);
    while (size >= frameBytes) {
        const size_t frames = std::min(blockFrames, size / frameBytes);
        inLeft.assign(data, data + frames * inBytes);
        inRight.assign(data + frames * inBytes, data + frames * inBytes * size_t(source.channels));
        data += frames * frameBytes;
        size -= frames * frameBytes;
        int32_t produced = -1;
        converter.Convert(inLeft.data(), source.channels == 2 ? inRight.data() : nullptr, int32_t(frames),
                          outLeft.data(), destination.channels == 2 ? outRight.data() : nullptr, produced);
        if (produced < 0 || size_t(produced) > ratio * frames)
            std::abort();
    }
    // The filter's tail, in blocks of the planes' capacity; it must end.
    const int32_t capacity = int32_t(ratio * blockFrames);
    for (int call = 0;; ++call) {
        int32_t produced = -1;
        converter.Flush(outLeft.data(), destination.channels == 2 ? outRight.data() : nullptr, capacity, produced);
        if (produced < 0 || produced > capacity || call > 100000)
            std::abort();
        if (produced == 0)
            break;
    }
    return 0;
}
