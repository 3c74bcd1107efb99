/*
 * Checks how SourceTypeFromPath maps a path to a source type code by its extension alone, and how
 * FileExtensionLower takes the lower-cased extension from the last dot of the file name.
 */
#include <gtest/gtest.h>

#include "readers/SourceType.h"

namespace {

TEST(SourceType, FromExtension)
{
    // Matching ignores letter case and uses only the last extension, so "a.mp3.bak" is unknown;
    // 9000 is what every path gets whose extension is unknown, missing or empty, or whose only dot
    // is in a folder name, while a name that is nothing but ".mp3" still counts as that extension.
    struct Case { const char* path; int32_t want; } cases[] = {
        {"/music/SONG.MP3", 1000},
        {"a.wav", 2000}, {"a.WAVE", 2000},
        {"x.mod", 3000}, {"x.xm", 3000}, {"x.it", 3000}, {"x.s3m", 3000}, {"x.mtm", 3000}, {"x.umx", 3000},
        {"x.mo3", 3000},
        {"x.midi", 3050}, {"x.mid", 3050}, {"x.rmi", 3050}, {"x.KAR", 3050},
        {"t.cda", 3100},
        {"f.flac", 3200}, {"f.fla", 3200},
        {"w.wv", 3300}, {"d.adx", 3500},
        {"o.ogg", 4000}, {"o.oga", 4000}, {"o.ogm", 4000}, {"o.ogv", 4000}, {"o.ogx", 4000},
        {"s.au", 5000}, {"s.snd", 5000},
        {"a.aif", 5100}, {"a.aiff", 5100}, {"a.aifc", 5100}, {"a.afc", 5100},
        {"v.amr", 5500}, {"v.awb", 5500},
        {"m.aac", 6000},
        {"m.mp4", 6600}, {"m.m4v", 6600}, {"m.m4a", 6600}, {"m.m4b", 6600},
        {"w.wma", 7000}, {"w.wmv", 7000}, {"w.asf", 7000}, {"w.wm", 7000}, {"w.wmd", 7000}, {"w.xwmv", 7000},
        {"/home/u/a.b/track", 9000},   // the dot is in the folder name
        {"noext", 9000}, {"video.mkv", 9000}, {"a.mp3.bak", 9000}, {"a.", 9000}, {"", 9000},
        {"/x/.mp3", 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SourceTypeFromPath(c.path), c.want) << c.path;
}

TEST(SourceType, ExtensionIsLowerCasedFromLastDot)
{
    EXPECT_EQ(FileExtensionLower("/A.B/Song.Live.FLAC"), ".flac");
    EXPECT_EQ(FileExtensionLower("/a.b/track"), "");
}

}  // namespace
