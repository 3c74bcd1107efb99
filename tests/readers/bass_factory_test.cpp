/*
 * Checks how the reader factory picks a decoder for each source type, first through its plan table
 * and then by opening real files that ffmpeg encodes. Each plan entry has a first try and an
 * optional second; of the types listed, only Ogg has both, with its own reader first and the
 * playback library second. The context's DedicatedReaderUsed flag carries over between
 * CreateReader calls: a success through a plan reader sets it to 1, and the next call then returns
 * the generic CMediaReader and clears it to 0.
 */
#include <gtest/gtest.h>

#include "readers/BassReader.h"
#include "readers/MediaReader.h"
#include "readers/OggReader.h"
#include "readers/ReaderFactory.h"
#include "readers/SourceType.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Checks ffmpeg's exit status with EXPECT rather than ASSERT, so the path is returned even when
// encoding failed and the caller's later checks report it.
std::string Encode(const TempDir& dir, const std::string& name, const std::string& args)
{
    const std::string path = dir.File(name);
    EXPECT_EQ(Run("ffmpeg -v error -nostdin -y -f lavfi -i sine=duration=0.1 " + args + " " + Quote(path)), 0);
    return path;
}

TEST(BassFactoryEntries, EveryPlaybackLibraryTypeOpensThroughTheBassReader)
{
    for (int32_t type : {kSourceMp3, kSourceWave, kSourceTracker, kSourceMidi, kSourceCdAudio, kSourceFlac,
                         kSourceWavPack, kSourceAdx, kSourceAac, kSourceMp4}) {
        const ReaderPlanEntry* plan = FindReaderPlan(type);
        ASSERT_NE(plan, nullptr) << type;
        EXPECT_NE(dynamic_cast<CBassReader*>(plan->first().get()), nullptr) << type;
        // A null second entry leaves no fallback, so a refusal by the playback library ends the
        // plan for that type.
        EXPECT_EQ(plan->second, nullptr) << type;
    }
    const ReaderPlanEntry* ogg = FindReaderPlan(kSourceOgg);
    ASSERT_NE(ogg, nullptr);
    EXPECT_NE(dynamic_cast<COggReader*>(ogg->first().get()), nullptr);
    ASSERT_NE(ogg->second, nullptr);
    EXPECT_NE(dynamic_cast<CBassReader*>(ogg->second().get()), nullptr);
}

TEST(BassFactoryEntries, TriesInPlanOrder)
{
    TempDir dir;
    ReaderContext context;
    int32_t audio = 1;
    const std::string mp3 = Encode(dir, "a.mp3", "-c:a libmp3lame");
    auto reader = CreateReader(context, mp3, SourceTypeFromPath(mp3), 0, true, &audio);
    EXPECT_NE(dynamic_cast<CBassReader*>(reader.get()), nullptr);
    EXPECT_EQ(context.DedicatedReaderUsed, 1);

    // The batch run's second attempt goes straight to the generic reader.
    reader = CreateReader(context, mp3, SourceTypeFromPath(mp3), 0, true, &audio);
    EXPECT_NE(dynamic_cast<CMediaReader*>(reader.get()), nullptr);
    EXPECT_EQ(context.DedicatedReaderUsed, 0);

    const std::string vorbis = Encode(dir, "v.ogg", "-c:a libvorbis");
    // Clears the flag so this file starts at the top of its plan, whatever the calls before it
    // left behind.
    context.DedicatedReaderUsed = 0;
    reader = CreateReader(context, vorbis, kSourceOgg, 0, true, &audio);
    EXPECT_NE(dynamic_cast<COggReader*>(reader.get()), nullptr);

    // FLAC in Ogg: not Vorbis, so the Ogg reader refuses and the playback
    // library takes it as its second try.
    const std::string flac = Encode(dir, "f.ogg", "-c:a flac");
    context.DedicatedReaderUsed = 0;
    reader = CreateReader(context, flac, kSourceOgg, 0, true, &audio);
    EXPECT_NE(dynamic_cast<CBassReader*>(reader.get()), nullptr);

    // A ".cda" file on disk is no track: nothing opens it.
    WriteText(dir.File("Track01.cda"), "CDDA placeholder");
    context.DedicatedReaderUsed = 0;
    // The CD audio plan has only the playback-library try, checked above, so its refusal of this
    // text file leaves no reader at all.
    reader = CreateReader(context, dir.File("Track01.cda"), kSourceCdAudio, 0, true, &audio);
    EXPECT_EQ(reader, nullptr);
}

}  // namespace
