/*
 * Gives index access to the nine TagSet texts, plus two free helpers for tag text.
 * TrackNumberFromText reads a leading signed integer and saturates it. JoinTagValues merges
 * several values into one text.
 */
#include "audio/TagSet.h"

#include <cctype>
#include <climits>

namespace {
template <typename Self>
auto& SlotOf(Self& t, int slot)
{
    switch (slot) {
    case 0: return t.title;
    case 1: return t.artist;
    case 2: return t.album;
    case 3: return t.year;
    case 4: return t.genre;
    case 5: return t.comment;
    case 6: return t.track;
    case 7: return t.composer;
    default: return t.copyright;
    }
}
}  // namespace

std::string& TagSet::operator[](int slot) { return SlotOf(*this, slot); }
const std::string& TagSet::operator[](int slot) const { return SlotOf(*this, slot); }

bool TagSet::Empty() const
{
    for (int i = 0; i < kCount; ++i)
        if (!(*this)[i].empty())
            return false;
    return true;
}

void TagSet::Clear()
{
    for (int i = 0; i < kCount; ++i)
        (*this)[i].clear();
}

int TrackNumberFromText(const std::string& track)
{
    // Example: " -3/12" skips the blank and takes the sign, reads 3, stops at '/' and gives -3.
    size_t i = 0;
    while (i < track.size() && std::isspace(static_cast<unsigned char>(track[i])))
        ++i;
    bool negative = false;
    if (i < track.size() && (track[i] == '+' || track[i] == '-')) {
        negative = track[i] == '-';
        ++i;
    }
    long long value = 0;
    while (i < track.size() && std::isdigit(static_cast<unsigned char>(track[i]))) {
        value = value * 10 + (track[i] - '0');
        // Clamped each digit, so a long digit run gives INT_MAX, or -INT_MAX with '-'.
        if (value > INT_MAX)
            value = INT_MAX;  // saturate like the C library would, never overflow
        ++i;
    }
    return static_cast<int>(negative ? -value : value);
}

// Empty values are dropped, so {"a", "", "b"} gives "a; b" and all-empty input gives "".
std::string JoinTagValues(const std::vector<std::string>& values)
{
    std::string joined;
    for (const std::string& v : values) {
        if (v.empty())
            continue;
        if (!joined.empty())
            joined += "; ";
        joined += v;
    }
    return joined;
}
