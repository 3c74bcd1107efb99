// DWVW: the first byte picks the width (8..24), the rest is the bit stream,
// fed in uneven pieces the way a block reader hands it over (a partly used
// byte is passed again at the start of the next piece).
#include <cstdlib>
#include <vector>

#include "readers/codecs/Dwvw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int width = kDwvwMinWidth + data[0] % (kDwvwMaxWidth - kDwvwMinWidth + 1);
    const size_t piece = 1 + data[1] % 61;
    DwvwState state;
    if (!DwvwInit(state, width))
        std::abort();
    std::vector<int32_t> out(1024);
    size_t at = 2;
    size_t want = piece;
    for (int guard = 0; at < size && guard < 1000000; ++guard) {
        const size_t avail = size - at < want ? size - at : want;
        size_t consumed = 0;
        const size_t n = DwvwDecode(state, data + at, avail, out.data(), out.size(), &consumed);
        if (n > out.size() || consumed > avail || state.bitOffset < 0 || state.bitOffset > 7)
            std::abort();
        if (consumed == 0 && n == 0) {
            if (avail == size - at)
                break;  // no whole sample left in the input
            want = size - at;  // one sample wider than the piece: hand over the rest
            continue;
        }
        at += consumed;
        want = piece;
    }
    return 0;
}
