#pragma once

// The ID3 version 1 genre list with its later extensions: 148 names,
// indexes 0 to 147. Shared by the RIFF INFO tag reader and the tag options.
inline constexpr int kGenreCount = 148;
extern const char* const kGenreNames[kGenreCount];

// The name of a genre index, or null outside 0..147.
const char* GenreName(int index);
