#pragma once

#include <array>
#include <string>

// The nine descriptive texts a source may carry, in their fixed order.
// Track and Year are text here, as a source stores them; an absent tag is "".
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

    // Slot access in TagSet order (0 = Title ... 8 = Copyright).
    std::string& operator[](int slot);
    const std::string& operator[](int slot) const;

    bool Empty() const;
    void Clear();
};

// Leading decimal integer of a track text: leading blanks skipped, optional
// sign, 0 when there is none ("3/12" gives 3).
int TrackNumberFromText(const std::string& track);
