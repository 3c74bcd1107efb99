/*
 * Encodes samples as a DWVW bit stream. Each sample becomes a delta from the previous one, wrapped
 * into range and sent as a width change followed by the delta's own bits. BitWriter collects these
 * fields most significant bit first. Finish, called once at the end, pads the last byte with zeros
 * and returns the bytes.
 */
#include "tests/support/DwvwEncoder.h"

#include <cstdlib>

namespace testsupport {

namespace {

class BitWriter {
public:
    void Put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_acc = (m_acc << 1) | ((value >> i) & 1u);
            if (++m_bits == 8) {
                m_bytes.push_back(static_cast<uint8_t>(m_acc));
                m_acc = 0;
                m_bits = 0;
            }
        }
    }
    std::vector<uint8_t> Finish()
    {
        if (m_bits)
            Put(0, 8 - m_bits);
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_acc = 0;
    int m_bits = 0;
};

// Counts significant bits; it is called here only with non-negative values, so 0 gives 0 and 5
// gives 3.
int BitLength(int32_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

}  // namespace

std::vector<uint8_t> DwvwEncode(const std::vector<int32_t>& samples, int width)
{
    const int32_t maxDelta = 1 << (width - 1);
    const int32_t span = 1 << width;
    const int maxModifier = width / 2;
    BitWriter w;
    int32_t last = 0;
    int lastWidth = 0;
    for (int32_t s : samples) {
        // Wraps the delta into -maxDelta..maxDelta: at width 8, a sample of 100 after -100 gives a
        // delta of 200, which is sent as -56.
        int32_t delta = s - last;
        if (delta > maxDelta)
            delta -= span;
        else if (delta < -maxDelta)
            delta += span;
        const int32_t magnitude = std::abs(delta);
        // The largest magnitude has no width of its own: it is sent as
        // maxDelta - 1 with one extra bit.
        const int32_t coded = magnitude >= maxDelta - 1 ? maxDelta - 1 : magnitude;
        const int deltaWidth = BitLength(coded);

        int modifier = deltaWidth - lastWidth;
        if (modifier > maxModifier)
            modifier -= width;
        else if (modifier < -maxModifier)
            modifier += width;
        // The width change is sent as a run of zeros as long as the change, then a closing 1
        // unless the run reaches maxModifier, then a sign bit if the change is nonzero. For a
        // first sample of 5 at width 8, the width is 3, so the bits are 000 1 0, then 01 and sign
        // 0.
        const int run = std::abs(modifier);
        w.Put(0, run);
        if (run < maxModifier)
            w.Put(1, 1);
        if (modifier != 0)
            w.Put(modifier < 0 ? 1 : 0, 1);

        if (deltaWidth != 0) {
            // The top bit of coded is always 1, so only the bits below it are sent.
            w.Put(static_cast<uint32_t>(coded), deltaWidth - 1);
            w.Put(delta < 0 ? 1 : 0, 1);
            if (coded == maxDelta - 1)
                w.Put(magnitude == maxDelta ? 1 : 0, 1);
        }
        last = s;
        lastWidth = deltaWidth;
    }
    return w.Finish();
}

}  // namespace testsupport
