#include "tests/support/MusicFixtures.h"

#include <string>

#include "tests/support/TestSupport.h"

namespace testsupport {

namespace {

void PutName(std::vector<uint8_t>& b, const std::string& s, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}

void Zeros(std::vector<uint8_t>& b, size_t n) { b.insert(b.end(), n, 0); }

}  // namespace

std::vector<uint8_t> MinimalMod()
{
    std::vector<uint8_t> b;
    PutName(b, "transonia test", 20);
    const uint16_t sampleWords = 32;
    for (int i = 0; i < 31; ++i) {
        PutName(b, i == 0 ? "square" : "", 22);
        PutBE16(b, i == 0 ? sampleWords : 0);
        b.push_back(0);                  // finetune
        b.push_back(i == 0 ? 64 : 0);    // volume
        PutBE16(b, 0);                   // loop start
        PutBE16(b, i == 0 ? sampleWords : 1);  // loop length (1 = none)
    }
    b.push_back(1);    // positions
    b.push_back(127);  // restart byte
    Zeros(b, 128);     // order table: pattern 0
    PutText(b, "M.K.");
    // Pattern 0: row 0 has the note on channel 0 (sample 1, period 428),
    // speed 1 on channel 1 (F01) and tempo 255 on channel 2 (FFF).
    for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < 4; ++ch) {
            uint8_t cell[4] = {0, 0, 0, 0};
            if (row == 0 && ch == 0) {
                cell[0] = 0x01;  // sample high nibble 0, period 428 = 0x1AC
                cell[1] = 0xAC;
                cell[2] = 0x10;  // sample low nibble 1, no effect
            } else if (row == 0 && ch == 1) {
                cell[2] = 0x0F;
                cell[3] = 0x01;
            } else if (row == 0 && ch == 2) {
                cell[2] = 0x0F;
                cell[3] = 0xFF;
            }
            b.insert(b.end(), cell, cell + 4);
        }
    }
    for (int i = 0; i < sampleWords * 2; ++i)
        b.push_back(i < sampleWords ? 0x60 : 0xA0);  // signed 8-bit square
    return b;
}

std::vector<uint8_t> MinimalXm()
{
    std::vector<uint8_t> b;
    PutText(b, "Extended Module: ");
    PutName(b, "transonia test", 20);
    b.push_back(0x1A);
    PutName(b, "transonia", 20);
    PutLE16(b, 0x0104);
    PutLE32(b, 276);  // header size from here
    PutLE16(b, 1);    // song length
    PutLE16(b, 0);    // restart position
    PutLE16(b, 2);    // channels
    PutLE16(b, 1);    // patterns
    PutLE16(b, 1);    // instruments
    PutLE16(b, 1);    // linear frequency table
    PutLE16(b, 1);    // speed
    PutLE16(b, 255);  // BPM
    Zeros(b, 256);    // order table
    // Pattern 0: 32 rows; row 0 channel 0 holds C-4 with instrument 1, every
    // other cell is empty (packed: 0x80).
    std::vector<uint8_t> cells;
    for (int row = 0; row < 32; ++row) {
        for (int ch = 0; ch < 2; ++ch) {
            if (row == 0 && ch == 0) {
                cells.push_back(0x80 | 0x01 | 0x02);
                cells.push_back(49);
                cells.push_back(1);
            } else {
                cells.push_back(0x80);
            }
        }
    }
    PutLE32(b, 9);
    b.push_back(0);
    PutLE16(b, 32);
    PutLE16(b, uint16_t(cells.size()));
    b.insert(b.end(), cells.begin(), cells.end());
    // Instrument 1 with one sample.
    const size_t start = b.size();
    PutLE32(b, 263);
    PutName(b, "square", 22);
    b.push_back(0);
    PutLE16(b, 1);
    PutLE32(b, 40);  // sample header size
    Zeros(b, 96);    // every note plays sample 0
    Zeros(b, 48 + 48);
    Zeros(b, 2 + 6 + 2 + 4);
    PutLE16(b, 0);  // fadeout
    Zeros(b, 263 - (b.size() - start));
    const uint32_t sampleBytes = 64;
    PutLE32(b, sampleBytes);
    PutLE32(b, 0);
    PutLE32(b, sampleBytes);
    b.push_back(64);   // volume
    b.push_back(0);    // finetune
    b.push_back(1);    // forward loop, 8-bit
    b.push_back(128);  // panning
    b.push_back(0);    // relative note
    b.push_back(0);
    PutName(b, "square", 22);
    // Delta-coded 8-bit square wave.
    int8_t previous = 0;
    for (uint32_t i = 0; i < sampleBytes; ++i) {
        const int8_t v = i < sampleBytes / 2 ? 0x60 : -0x60;
        b.push_back(uint8_t(int8_t(v - previous)));
        previous = v;
    }
    return b;
}

void PutVlq(std::vector<uint8_t>& b, uint32_t v)
{
    uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = v & 0x7F;
        v >>= 7;
    } while (v && n < 4);
    while (n-- > 0)
        b.push_back(uint8_t(bytes[n] | (n ? 0x80 : 0)));
}

std::vector<uint8_t> MidiFile(uint16_t division, const std::vector<uint8_t>& events, uint32_t endDelta)
{
    std::vector<uint8_t> track = events;
    PutVlq(track, endDelta);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> b;
    PutText(b, "MThd");
    PutBE32(b, 6);
    PutBE16(b, 0);
    PutBE16(b, 1);
    PutBE16(b, division);
    PutText(b, "MTrk");
    PutBE32(b, uint32_t(track.size()));
    b.insert(b.end(), track.begin(), track.end());
    return b;
}

std::vector<uint8_t> OneNoteMidi(bool noteOff)
{
    std::vector<uint8_t> e = {0x00, 0xC0, 19, 0x00, 0x90, 60, 110};
    if (noteOff) {
        PutVlq(e, 96);
        e.insert(e.end(), {0x80, 60, 0});
        return MidiFile(96, e, 0);
    }
    return MidiFile(96, e, 96);
}

}  // namespace testsupport
