#include "readers/codecs/G72x.h"

#include <bit>

namespace {

// Per-rate tables of G.726, indexed by the code's magnitude index (the code
// itself when positive, its one's complement when the sign bit is set).
struct RateTables {
    int bits;
    const int16_t* dqln;   // log2 of the inverse quantiser output, 1/128 units
    const int32_t* w;      // scale-factor multiplier W(I), 1/512 units
    const int32_t* f;      // rate-of-change function F(I)
    int zeroLeakShift;     // leak of the zero coefficients: 2^-8, 2^-9 at 40 kbit/s
};

// -2048 stands for the logarithm of zero (the "-infinity" entry).
const int16_t kDqln24[4] = {-2048, 135, 273, 373};
const int32_t kW24[4] = {-128, 960, 4384, 18624};
const int32_t kF24[4] = {0, 1, 2, 7};

const int16_t kDqln32[8] = {-2048, 4, 135, 213, 273, 323, 373, 425};
const int32_t kW32[8] = {-384, 576, 1312, 2048, 3584, 6336, 11360, 35904};
const int32_t kF32[8] = {0, 0, 0, 1, 1, 1, 3, 7};

const int16_t kDqln40[16] = {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566};
const int32_t kW40[16] = {448, 448, 768, 1248, 1280, 1312, 1856, 3200,
                          4512, 5728, 7008, 8960, 11456, 14080, 16928, 22272};
const int32_t kF40[16] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6};

const RateTables kRate24 = {3, kDqln24, kW24, kF24, 8};
const RateTables kRate32 = {4, kDqln32, kW32, kF32, 8};
const RateTables kRate40 = {5, kDqln40, kW40, kF40, 9};

constexpr uint16_t kFloatZero = 32;  // exponent 0, mantissa 1/2: the format's zero

int Bits(uint32_t magnitude) { return std::bit_width(magnitude); }

// FLOATA / FLOATB: sign and 15-bit magnitude to the 11-bit floating format.
uint16_t ToFloat(bool negative, uint32_t magnitude)
{
    const int exponent = Bits(magnitude);
    const uint32_t mantissa = magnitude ? (magnitude << 6) >> exponent : 32u;
    return static_cast<uint16_t>((negative ? 0x400u : 0u) | (static_cast<uint32_t>(exponent) << 6) | mantissa);
}

// FMULT: a 16-bit predictor coefficient times a value in floating format,
// in the recommendation's reduced precision.
int32_t FloatMultiply(int32_t coefficient, uint16_t value)
{
    const bool coefNegative = coefficient < 0;
    const uint32_t coefMag = coefNegative ? static_cast<uint32_t>(-(coefficient >> 2)) & 0x1FFF
                                          : static_cast<uint32_t>(coefficient >> 2);
    const int coefExp = Bits(coefMag);
    const uint32_t coefMant = coefMag ? (coefMag << 6) >> coefExp : 32u;

    const bool valueNegative = (value & 0x400) != 0;
    const int valueExp = (value >> 6) & 0x0F;
    const uint32_t valueMant = value & 0x3F;

    const uint32_t productMant = (coefMant * valueMant + 48) >> 4;
    const int shift = coefExp + valueExp - 19;
    const int32_t productMag = static_cast<int32_t>(shift >= 0 ? (productMant << shift) & 0x7FFF
                                                               : productMant >> -shift);
    return (coefNegative != valueNegative) ? -productMag : productMag;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Two's-complement wrap to 16 bits, as the recommendation's modular sums do.
int32_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF)); }

int16_t DecodeStep(G72xState& s, const RateTables& t, unsigned rawCode)
{
    const unsigned mask = (1u << t.bits) - 1;
    const unsigned code = rawCode & mask;
    const bool negative = (code >> (t.bits - 1)) != 0;
    const unsigned index = negative ? (~code & mask) : code;

    // Signal estimate from the predictor (FMULT, ACCUM).
    int32_t sezi = 0;
    for (int i = 0; i < 6; ++i)
        sezi += FloatMultiply(s.b[i], s.dq[i]);
    sezi = Wrap16(sezi);
    const int32_t sei = Wrap16(sezi + FloatMultiply(s.a[1], s.sr[1]) + FloatMultiply(s.a[0], s.sr[0]));
    const int32_t sez = sezi >> 1;
    const int32_t se = sei >> 1;

    // Quantiser scale factor (LIMA, MIX): the difference is scaled in
    // sign-magnitude form, so its fraction is dropped toward zero.
    const int32_t al = s.ap >= 256 ? 64 : s.ap >> 2;
    const int32_t ylShort = s.yl >> 6;
    const int32_t dif = s.yu - ylShort;
    int32_t y;
    if (s.rules == G72xRules::Ffmpeg)
        y = (s.yl + dif * al) >> 6;
    else
        y = ylShort + (dif >= 0 ? (dif * al) >> 6 : -((-dif * al) >> 6));

    // Inverse adaptive quantiser (ADDA, ANTILOG).
    const int32_t dql = t.dqln[index] + (y >> 2);
    int32_t dqMag = 0;
    if (dql >= 0) {
        const int32_t dex = (dql >> 7) & 0x0F;
        const int32_t dqt = 128 + (dql & 0x7F);
        dqMag = (dqt << 7) >> (14 - dex);
    }
    const int32_t dq = negative ? -dqMag : dqMag;

    // Reconstructed signal (ADDB) and pole-update input (ADDC).
    const int32_t sr = Wrap16(se + dq);
    const int32_t dqsez = Wrap16(dq + sez);
    const int32_t pk0 = dqsez < 0 ? 1 : 0;
    const bool sigpk = dqsez == 0;

    // Transition detector (TRANS), on the state before this step.
    const int32_t ylInt = s.yl >> 15;
    const int32_t ylFrac = (s.yl >> 10) & 0x1F;
    const int32_t thr2 = ylInt > 9 ? 31 << 10 : (32 + ylFrac) << ylInt;
    const int32_t dqThr = (thr2 + (thr2 >> 1)) >> 1;
    const bool tr = s.td != 0 && dqMag > dqThr;

    const int zeroLeakShift = s.rules == G72xRules::Ffmpeg ? 8 : t.zeroLeakShift;

    // Scale factor adaptation (FUNCTW, FILTD, LIMB, FILTE).
    s.yu = Clamp(y + ((t.w[index] - y) >> 5), 544, 5120);
    s.yl += s.yu + ((-s.yl) >> 6);

    // Adaptive predictor coefficients (UPA2, LIMC, UPA1, LIMD, UPB, TRIGB).
    int32_t a2p = 0;
    if (tr) {
        s.a[0] = s.a[1] = 0;
        for (int32_t& b : s.b)
            b = 0;
    } else {
        const int32_t pks1 = pk0 ^ s.pk[0];
        a2p = s.a[1] - (s.a[1] >> 7);
        if (!sigpk) {
            const int32_t fa1 = pks1 ? s.a[0] : -s.a[0];
            a2p += Clamp(fa1, -8192, 8191) >> 5;
            a2p += (pk0 ^ s.pk[1]) ? -128 : 128;
            a2p = Clamp(a2p, -12288, 12288);
        }
        s.a[1] = a2p;

        int32_t a1 = s.a[0] - (s.a[0] >> 8);
        if (!sigpk)
            a1 += pks1 ? -192 : 192;
        const int32_t a1Limit = 15360 - a2p;
        s.a[0] = Clamp(a1, -a1Limit, a1Limit);

        for (int i = 0; i < 6; ++i) {
            int32_t b = s.b[i] - (s.b[i] >> zeroLeakShift);
            if (dqMag != 0)
                b += (negative == ((s.dq[i] & 0x400) != 0)) ? 128 : -128;
            s.b[i] = Wrap16(b);
        }
    }

    // Delay lines in floating format (FLOATA, FLOATB).
    for (int i = 5; i > 0; --i)
        s.dq[i] = s.dq[i - 1];
    s.dq[0] = ToFloat(negative, static_cast<uint32_t>(dqMag) & 0x7FFF);
    s.sr[1] = s.sr[0];
    s.sr[0] = ToFloat(sr < 0, sr < 0 ? static_cast<uint32_t>(-sr) & 0x7FFF : static_cast<uint32_t>(sr));
    s.pk[1] = s.pk[0];
    s.pk[0] = pk0;

    // Tone detector (TONE) and adaptation speed control (FILTA, FILTB,
    // SUBTB, SUBTC, FILTC, TRIGA).
    s.td = (!tr && a2p < -11776) ? 1 : 0;
    const int32_t fi = t.f[index];
    s.dms += ((fi << 9) - s.dms) >> 5;
    s.dml += ((fi << 11) - s.dml) >> 7;
    if (tr) {
        s.ap = 256;
    } else {
        const int32_t diff = (s.dms << 2) - s.dml;
        const bool fast = y < 1536 || s.td != 0 || (diff < 0 ? -diff : diff) >= (s.dml >> 3);
        s.ap += ((fast ? 512 : 0) - s.ap) >> 4;
    }

    return static_cast<int16_t>(Clamp(sr * 4, -32768, 32767));
}

}  // namespace

void G72xReset(G72xState& state, G72xRules rules)
{
    state.rules = rules;
    state.yl = 34816;
    state.yu = 544;
    state.dms = 0;
    state.dml = 0;
    state.ap = 0;
    state.a[0] = state.a[1] = 0;
    for (int32_t& b : state.b)
        b = 0;
    state.pk[0] = state.pk[1] = 0;
    for (uint16_t& d : state.dq)
        d = kFloatZero;
    state.sr[0] = state.sr[1] = kFloatZero;
    state.td = 0;
}

int16_t G721Decode(G72xState& state, unsigned code) { return DecodeStep(state, kRate32, code); }
int16_t G723Decode24(G72xState& state, unsigned code) { return DecodeStep(state, kRate24, code); }
int16_t G723Decode40(G72xState& state, unsigned code) { return DecodeStep(state, kRate40, code); }

G72xCodeDecoder G72xDecoderForBits(int bits)
{
    switch (bits) {
    case 3: return G723Decode24;
    case 4: return G721Decode;
    case 5: return G723Decode40;
    default: return nullptr;
    }
}
