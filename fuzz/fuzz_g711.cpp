// G.711 expansions: every byte, table and function agreeing, within range.
#include <cstdlib>

#include "readers/codecs/G711.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int16_t* mu = G711MuLawTable();
    const int16_t* a = G711ALawTable();
    for (size_t i = 0; i < size; ++i) {
        const int16_t m = G711MuLawExpand(data[i]);
        const int16_t al = G711ALawExpand(data[i]);
        // Each byte must expand the same way through the function and through its table. The µ-law
        // peak is ±32124 and the A-law peak is ±32256.
        if (m != mu[data[i]] || al != a[data[i]] || m > 32124 || m < -32124 || al > 32256 || al < -32256)
            std::abort();
    }
    return 0;
}
