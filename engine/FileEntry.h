#pragma once

// One row of the file list and the texts its information columns show.

#include <cstdint>
#include <string>

#include "engine/Loudness.h"

struct FileEntry {
    std::string sourcePath;       // full path as added
    int32_t channels = 0;         // as the source reader reports them
    int32_t sampleRate = 0;       // Hz
    int32_t bitRate = 0;          // kbit/s
    uint32_t duration = 0;        // whole seconds
    int32_t sourceType = 9000;    // SourceType code from the extension
    std::string destinationPath;  // target of the last run; "" when none or failed
    bool loudnessKnown = false;   // set by a run that measured the entry
    LoudnessMeasure loudness;     // as it was written (before any normalising gain)
};

// Column texts of the file list ("Duration", "Bit Rate", "Freq.", "Channels").
std::string DurationText(uint32_t seconds);   // "03:07", "1:02:03", "" for 0
std::string BitRateText(int32_t kbps);        // "128 kbps", "" for 0
std::string FrequencyText(int32_t hz);        // "44100 Hz", "" for 0
std::string ChannelsText(int32_t channels);   // "Mono", "Stereo", "5.1", ...
// The optional "Loudness" column: "-14.2 LUFS", "Silent or too short", or
// "" before a measurement.
std::string LoudnessText(const FileEntry& entry);

// The PathIndex key of a path: the absolute, lexically normal path. Linux
// names are case-sensitive, so two keys match only when the paths are equal.
std::string PathIndexKey(const std::string& path);

// The file name of a path: the part after its last "/".
std::string FileNameOf(const std::string& path);
