// G.721 / G.723 decoder: the first byte picks the code size and the rules,
// the rest is a code stream packed least significant bit first. The state
// must stay within the recommendation's ranges.
#include <cstdlib>

#include "readers/codecs/G72x.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int bits = 3 + data[0] % 3;
    G72xState state;
    G72xReset(state, (data[0] & 0x10) ? G72xRules::Ffmpeg : G72xRules::Standard);
    const G72xCodeDecoder decode = G72xDecoderForBits(bits);
    uint32_t accumulator = 0;
    int count = 0;
    for (size_t i = 1; i < size; ++i) {
        accumulator |= static_cast<uint32_t>(data[i]) << count;
        count += 8;
        while (count >= bits) {
            decode(state, accumulator & ((1u << bits) - 1));
            accumulator >>= bits;
            count -= bits;
            if (state.yu < 544 || state.yu > 5120 || state.a[1] < -12288 || state.a[1] > 12288 ||
                state.a[0] > 15360 - state.a[1] || state.a[0] < -(15360 - state.a[1]) || state.ap < 0 || state.ap > 512)
                std::abort();
            for (int32_t b : state.b)
                if (b < -32768 || b > 32767)
                    std::abort();
        }
    }
    return 0;
}
