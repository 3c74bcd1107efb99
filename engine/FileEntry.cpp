/*
 * Turns an entry's numbers into the list's column texts, mostly showing 0 as empty, and derives
 * PathIndex keys and file names from paths.
 */
#include "engine/FileEntry.h"

#include <cstdio>
#include <filesystem>

std::string DurationText(uint32_t seconds)
{
    if (seconds == 0)
        return {};
    char text[32];
    // 187 s gives "03:07"; 3723 s gives "1:02:03", with the hours unpadded.
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string LoudnessText(const FileEntry& entry)
{
    if (!entry.loudnessKnown)
        return {};
    // Measured but not gated: there is no integrated loudness to show.
    if (!entry.loudness.gated)
        return "Silent or too short";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f LUFS", entry.loudness.integratedLufs);
    return text;
}

std::string BitRateText(int32_t kbps)
{
    return kbps == 0 ? std::string() : std::to_string(kbps) + " kbps";
}

std::string FrequencyText(int32_t hz)
{
    return hz == 0 ? std::string() : std::to_string(hz) + " Hz";
}

std::string ChannelsText(int32_t channels)
{
    switch (channels) {
    // A count of 0 shows as "Mono", not as the empty text the other columns use for 0.
    case 0:
    case 1: return "Mono";
    case 2: return "Stereo";
    case 3: return "2.1";
    case 4: return "4.0";
    case 5: return "5.0";
    case 6: return "5.1";
    case 7: return "6.1";
    case 8: return "7.1";
    default: return std::to_string(channels);
    }
}

std::string PathIndexKey(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
    // lexically_normal drops "." and ".." without resolving links, so a link and its target get
    // different keys.
    if (ec)
        p = std::filesystem::path(path);
    return p.lexically_normal().string();
}

std::string FileNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
