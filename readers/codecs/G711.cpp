#include "readers/codecs/G711.h"

#include <array>

namespace {

constexpr int16_t MuLaw(uint8_t code)
{
    // The code is transmitted inverted (G.711 sec. 2): undo that, then
    // rebuild the segment's chord from its 4-bit step and the bias of 132
    // (33 x 4) that the compressor added before taking the logarithm.
    const unsigned u = static_cast<uint8_t>(~code);
    const int t = (static_cast<int>(u & 0x0F) * 8 + 132) << ((u >> 4) & 0x07);
    return static_cast<int16_t>((u & 0x80) ? 132 - t : t - 132);
}

constexpr int16_t ALaw(uint8_t code)
{
    // Even bits are inverted on the line (G.711 sec. 3).
    const unsigned a = code ^ 0x55u;
    int t = static_cast<int>(a & 0x0F) << 4;
    const unsigned segment = (a >> 4) & 0x07;
    if (segment == 0)
        t += 8;
    else if (segment == 1)
        t += 264;
    else
        t = (t + 264) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> BuildTable()
{
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = Expand(static_cast<uint8_t>(i));
    return table;
}

constexpr std::array<int16_t, 256> kMuLaw = BuildTable<MuLaw>();
constexpr std::array<int16_t, 256> kALaw = BuildTable<ALaw>();

}  // namespace

int16_t G711MuLawExpand(uint8_t code) { return kMuLaw[code]; }
int16_t G711ALawExpand(uint8_t code) { return kALaw[code]; }
const int16_t* G711MuLawTable() { return kMuLaw.data(); }
const int16_t* G711ALawTable() { return kALaw.data(); }
