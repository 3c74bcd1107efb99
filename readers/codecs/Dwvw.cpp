/*
 * Decodes a bit-packed delta stream. Each sample is a variable-width delta from the previous one,
 * and each delta's width is coded as a change from the previous width. DwvwInit sets the limits
 * for a sample width and clears the running state. DwvwDecode reads bits most significant first
 * through BitReader and keeps the last sample, last width and a bit offset in DwvwState, so input
 * can arrive in pieces across calls.
 */
#include "readers/codecs/Dwvw.h"

namespace {

// Reads bits most significant first from a byte array with a bound.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t bytes, size_t startBit)
        : m_data(data), m_limit(bytes * 8), m_pos(startBit)
    {
    }

    bool Has(size_t count) const { return m_pos + count <= m_limit; }
    size_t Position() const { return m_pos; }

    // Caller checks Has() first.
    uint32_t Bit()
    {
        const uint32_t bit = (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1u;
        ++m_pos;
        return bit;
    }

    bool Bits(int count, uint32_t* value)
    {
        if (!Has(static_cast<size_t>(count)))
            return false;
        uint32_t v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 1) | Bit();
        *value = v;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_limit;
    size_t m_pos;
};

}  // namespace

// Example: width 16 gives maxModifier 8, maxDelta 32768 and span 65536. The state is cleared even
// when the width is rejected.
bool DwvwInit(DwvwState& state, int width)
{
    state = DwvwState{};
    if (width < kDwvwMinWidth || width > kDwvwMaxWidth)
        return false;
    state.width = width;
    state.maxModifier = width / 2;
    state.maxDelta = 1 << (width - 1);
    state.span = 1 << width;
    return true;
}

size_t DwvwDecode(DwvwState& state, const uint8_t* in, size_t inBytes, int32_t* out, size_t maxSamples,
                  size_t* consumedBytes)
{
    BitReader reader(in, inBytes, static_cast<size_t>(state.bitOffset));
    size_t count = 0;
    // Only bits of fully decoded samples count as consumed. A sample cut short by the end of the
    // input is read again next call, starting from committed.
    size_t committed = reader.Position();
    const int shift = 32 - state.width;

    while (count < maxSamples) {
        // Width modifier: a run of 0 bits ended by a 1, or maxModifier zeros.
        int modifier = 0;
        bool ok = true;
        while (modifier < state.maxModifier) {
            if (!reader.Has(1)) {
                ok = false;
                break;
            }
            if (reader.Bit())
                break;
            ++modifier;
        }
        if (!ok)
            break;
        if (modifier != 0) {
            uint32_t negative;
            if (!reader.Bits(1, &negative))
                break;
            if (negative)
                modifier = -modifier;
        }
        // Widths wrap within 0 to width-1. With width 16, last width 14 and modifier +3, (14 + 3 +
        // 16) % 16 = 1.
        const int deltaWidth = (state.lastDeltaWidth + modifier + state.width) % state.width;

        int32_t delta = 0;
        if (deltaWidth != 0) {
            uint32_t low, negative;
            if (!reader.Bits(deltaWidth - 1, &low) || !reader.Bits(1, &negative))
                break;
            // The top bit of the magnitude is implied, not stored: delta width 3 with low bits 01
            // gives 5.
            delta = static_cast<int32_t>(low | (1u << (deltaWidth - 1)));
            // Magnitude maxDelta-1 takes one extra bit, which can raise it to maxDelta.
            if (delta == state.maxDelta - 1) {
                uint32_t extra;
                if (!reader.Bits(1, &extra))
                    break;
                delta += static_cast<int32_t>(extra);
            }
            if (negative)
                delta = -delta;
        }

        int32_t sample = state.lastSample + delta;
        // Wraps the sum into -maxDelta to maxDelta-1.
        if (sample >= state.maxDelta)
            sample -= state.span;
        else if (sample < -state.maxDelta)
            sample += state.span;

        state.lastDeltaWidth = deltaWidth;
        state.lastSample = sample;
        // Left-justified in 32 bits: a 16-bit sample is shifted up by 16.
        out[count++] = static_cast<int32_t>(static_cast<uint32_t>(sample) << shift);
        committed = reader.Position();
    }

    *consumedBytes = committed / 8;
    // Only whole bytes are reported consumed. The leftover bits are kept, so the next call's input
    // must begin at that partly read byte.
    state.bitOffset = static_cast<int32_t>(committed % 8);
    return count;
}
