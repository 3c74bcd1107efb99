#include "bass/MidiFile.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace bass {

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The SMF inside a RIFF "RMID" file is its "data" chunk.
bool Unwrap(const std::vector<uint8_t>& file, std::vector<uint8_t>& smf)
{
    if (file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 && std::memcmp(file.data() + 8, "RMID", 4) == 0) {
        size_t at = 12;
        while (at + 8 <= file.size()) {
            const uint32_t size = Le32(&file[at + 4]);
            if (std::memcmp(&file[at], "data", 4) == 0) {
                const size_t end = std::min(file.size(), at + 8 + size_t(size));
                smf.assign(file.begin() + long(at + 8), file.begin() + long(end));
                return true;
            }
            at += 8 + size_t(size) + (size & 1);
        }
        return false;
    }
    smf = file;
    return true;
}

struct TempoChange {
    uint64_t tick;
    uint32_t microsPerQuarter;
};

class TrackReader {
public:
    TrackReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool AtEnd() const { return m_at >= m_n; }
    bool Byte(uint8_t& b)
    {
        if (m_at >= m_n)
            return false;
        b = m_p[m_at++];
        return true;
    }
    // Variable-length quantity of at most four bytes (28 bits).
    bool Vlq(uint32_t& v)
    {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!Byte(b))
                return false;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    bool Skip(size_t n)
    {
        if (n > m_n - m_at)
            return false;
        m_at += n;
        return true;
    }
    const uint8_t* Here() const { return m_p + m_at; }
    size_t Offset() const { return m_at; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
};

enum class Walk { Ended, Cut, Damaged };

struct TrackFacts {
    uint64_t lastTick = 0;       // any event, the end marker included
    uint64_t lastSoundTick = 0;  // channel events only
    bool sounds = false;
};

// Walks one track: its last ticks, its tempo changes, and its whole events
// rebuilt into events, each channel event with its status byte written out.
// A track that stops without its end marker (a file cut short) is Cut; an
// event that contradicts the format is Damaged.
Walk WalkTrack(const uint8_t* p, size_t n, TrackFacts& facts, std::vector<TempoChange>& tempi,
               std::vector<uint8_t>& events)
{
    TrackReader r(p, n);
    uint64_t tick = 0;
    // Running status survives meta and SysEx events: sequencers write files
    // that rely on it, and players honour it.
    uint8_t running = 0;
    events.clear();
    for (;;) {
        const size_t start = r.Offset();
        if (r.AtEnd())
            return Walk::Cut;
        uint32_t delta;
        if (!r.Vlq(delta))
            return Walk::Cut;
        const size_t deltaEnd = r.Offset();
        const uint64_t at = tick + delta;
        uint8_t status;
        if (!r.Byte(status))
            return Walk::Cut;
        if (status == 0xFF) {
            uint8_t type;
            uint32_t length;
            if (!r.Byte(type) || !r.Vlq(length))
                return Walk::Cut;
            const uint8_t* data = r.Here();
            if (!r.Skip(length))
                return Walk::Cut;
            if (type == 0x51 && length == 3) {
                const uint32_t us = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
                if (us > 0)
                    tempi.push_back({at, us});
            }
            events.insert(events.end(), p + start, r.Here());
            tick = at;
            facts.lastTick = std::max(facts.lastTick, tick);
            if (type == 0x2F)
                return Walk::Ended;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length;
            if (!r.Vlq(length) || !r.Skip(length))
                return Walk::Cut;
            events.insert(events.end(), p + start, r.Here());
        } else {
            const uint8_t* data;
            if (status & 0x80) {
                if (status >= 0xF0)  // system common and real-time bytes have no place in a file
                    return Walk::Damaged;
                running = status;
                data = r.Here();
            } else {
                if (!running)
                    return Walk::Damaged;
                data = r.Here() - 1;  // status was the first data byte
            }
            const size_t dataBytes = (running & 0xE0) == 0xC0 ? 1 : 2;
            const size_t alreadyRead = data < r.Here() ? 1 : 0;
            if (!r.Skip(dataBytes - alreadyRead))
                return Walk::Cut;
            events.insert(events.end(), p + start, p + deltaEnd);
            events.push_back(running);
            events.insert(events.end(), data, data + dataBytes);
            facts.lastSoundTick = std::max(facts.lastSoundTick, at);
            facts.sounds = true;
        }
        tick = at;
        facts.lastTick = std::max(facts.lastTick, tick);
    }
}

}  // namespace

bool ParseMidiFile(const std::vector<uint8_t>& file, MidiSequence& out)
{
    std::vector<uint8_t> smf;
    if (!Unwrap(file, smf) || smf.size() < 14 || std::memcmp(smf.data(), "MThd", 4) != 0)
        return false;
    const uint32_t headerLength = Be32(&smf[4]);
    if (headerLength < 6 || headerLength > smf.size() - 8)
        return false;
    const uint16_t format = Be16(&smf[8]);
    const uint16_t tracks = Be16(&smf[10]);
    const uint16_t division = Be16(&smf[12]);
    if (format > 2 || tracks == 0 || division == 0)
        return false;

    // The sequence handed on is rebuilt track by track: a track cut short by
    // the end of the file keeps its whole events and gets its end marker back.
    std::vector<uint8_t> rebuilt(smf.begin(), smf.begin() + 14);
    rebuilt[4] = rebuilt[5] = rebuilt[6] = 0;
    rebuilt[7] = 6;
    TrackFacts facts;
    std::vector<TempoChange> tempi;
    std::vector<uint8_t> track;
    int found = 0;
    size_t at = 8 + headerLength;
    while (at + 8 <= smf.size() && found < tracks) {
        const uint32_t length = Be32(&smf[at + 4]);
        const size_t body = at + 8;
        const size_t available = std::min<size_t>(length, smf.size() - body);
        if (std::memcmp(&smf[at], "MTrk", 4) == 0) {
            const Walk walk = WalkTrack(&smf[body], available, facts, tempi, track);
            // An event running past a track whose bytes are all there is
            // damage, not a cut.
            if (walk == Walk::Damaged || (walk == Walk::Cut && available == length))
                return false;
            if (walk == Walk::Cut)
                track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
            const uint32_t size = uint32_t(track.size());
            rebuilt.insert(rebuilt.end(), {'M', 'T', 'r', 'k', uint8_t(size >> 24), uint8_t(size >> 16),
                                           uint8_t(size >> 8), uint8_t(size)});
            rebuilt.insert(rebuilt.end(), track.begin(), track.end());
            ++found;
        }
        at = body + available;
    }
    if (found == 0)
        return false;
    rebuilt[10] = uint8_t(found >> 8);
    rebuilt[11] = uint8_t(found);

    std::function<double(uint64_t)> secondsAt;
    if (division & 0x8000) {
        // SMPTE time: frames per second (29 stands for 29.97) times ticks per frame.
        const int fps = -int(int8_t(division >> 8));
        const int perFrame = division & 0xFF;
        if (fps <= 0 || perFrame == 0)
            return false;
        secondsAt = [=](uint64_t tick) { return double(tick) / ((fps == 29 ? 29.97 : fps) * perFrame); };
    } else {
        std::stable_sort(tempi.begin(), tempi.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        secondsAt = [&tempi, division](uint64_t end) {
            double seconds = 0;
            uint64_t tick = 0;
            double us = 500000;  // 120 beats per minute until the first tempo event
            for (const TempoChange& t : tempi) {
                if (t.tick >= end)
                    break;
                seconds += double(t.tick - tick) * us / 1e6 / division;
                tick = t.tick;
                us = t.microsPerQuarter;
            }
            return seconds + double(end - tick) * us / 1e6 / division;
        };
    }
    out.seconds = secondsAt(facts.lastTick);
    out.soundSeconds = facts.sounds ? secondsAt(facts.lastSoundTick) : 0;
    out.smf = std::move(rebuilt);
    return true;
}

}  // namespace bass
