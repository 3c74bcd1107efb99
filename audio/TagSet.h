#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A picture stored in a tag, bytes exactly as the source holds them.
struct CoverArt {
    std::string mimeType;  // "image/jpeg", "image/png"...; "" when unknown
    std::vector<uint8_t> data;

    bool Empty() const { return data.empty(); }
};

// The nine descriptive texts a source may carry, in their fixed order, and
// the further fields that travel from a source to a target.
// Track and Year are text here, as a source stores them; an absent tag is "".
// A field with several values holds them joined with "; ".
struct TagSet {
    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string genre;
    std::string comment;
    std::string track;
    std::string composer;
    std::string copyright;

    static constexpr int kCount = 9;

    // Beyond the nine: "" when absent.
    std::string albumArtist;
    std::string discNumber;
    std::string discTotal;
    std::string trackTotal;

    // Fields that hold several values, by property name ("ARTIST" ->
    // {"piman", "jzig"}); the slot text above then holds them joined.
    // Targets that keep several values per field write these instead.
    std::map<std::string, std::vector<std::string>> several;

    // Further fields by property name, written as they are where the target
    // has a place for free-named fields ("REPLAYGAIN_TRACK_GAIN" -> "-6.20 dB").
    std::map<std::string, std::string> extra;

    // The front cover; empty when there is none.
    CoverArt cover;

    // Slot access in TagSet order (0 = Title ... 8 = Copyright).
    std::string& operator[](int slot);
    const std::string& operator[](int slot) const;

    // Empty and Clear concern the nine texts only.
    bool Empty() const;
    void Clear();
};

// Leading decimal integer of a track text: leading blanks skipped, optional
// sign, 0 when there is none ("3/12" gives 3).
int TrackNumberFromText(const std::string& track);

// Values joined the way a single-text field shows several: "a; b".
std::string JoinTagValues(const std::vector<std::string>& values);
