/*
 * Exercises the BASS-style audio layer against real files: streams for encoded audio, module and
 * MIDI loaders, MIDI fonts, and the tag formatter. The BassLayer fixture initialises the layer on
 * device 0 at 44100 Hz before each test, frees it afterwards, and provides a temporary folder into
 * which helpers write or encode the test files. Handles are read with BASS_ChannelGetData until it
 * returns kBassEndOfData. They are released with the free call matching their kind: StreamFree for
 * streams and MIDI, MusicFree for modules. The checks pin exact byte lengths, formats, tag text,
 * and the refusal of unsuitable or damaged files.
 */
#include "bass/Bass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/MusicFixtures.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Every byte of a channel, in blocks of the given size.
std::vector<int16_t> Drain(BassHandle h, uint32_t block = 4608)
{
    std::vector<int16_t> all;
    std::vector<int16_t> buf(block / 2);
    // The guard caps the loop at a million reads, so a channel that never reports its end cannot
    // hang the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        const uint32_t got = BASS_ChannelGetData(h, buf.data(), block);
        if (got == kBassEndOfData)
            break;
        // got is a byte count, two bytes per 16-bit sample.
        all.insert(all.end(), buf.begin(), buf.begin() + got / 2);
    }
    return all;
}

class BassLayer : public ::testing::Test {
protected:
    // Device 0 needs no output hardware; device 1 fails in the setup test below.
    void SetUp() override { ASSERT_NE(BASS_Init(0, 44100, 0, nullptr, nullptr), 0); }
    void TearDown() override { BASS_Free(); }
    TempDir dir;
};

TEST(BassSetUp, VersionConfigAndAddOns)
{
    // Only the upper 16 bits of the version number are compared.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    EXPECT_NE(BASS_SetConfig(kBassConfigUpdatePeriod, 0), 0);
    EXPECT_EQ(BASS_Init(1, 44100, 0, nullptr, nullptr), 0);  // there is no output device
    ASSERT_NE(BASS_Init(0, 44100, 0, nullptr, nullptr), 0);
    // Each listed add-on must load from the install folder; the fx file is refused, and
    // BASS_PluginFree(0) succeeds afterwards.
    for (const char* name : {"bassflac.dll", "basscd.dll", "basswv.dll", "bass_aac.dll", "bass_adx.dll",
                             "bass_alac.dll"})
        EXPECT_NE(BASS_PluginLoad((std::string("/opt/transonia/") + name).c_str(), 0), 0u) << name;
    EXPECT_EQ(BASS_PluginLoad("/opt/transonia/bass_fx.dll", 0), 0u);
    EXPECT_NE(BASS_PluginFree(0), 0);
    // The second BASS_Free fails because nothing is initialised any more.
    EXPECT_NE(BASS_Free(), 0);
    EXPECT_EQ(BASS_Free(), 0);
}

TEST_F(BassLayer, StreamDeliversExactlyItsLengthInWholeFrames)
{
    // Half a second at 44100 Hz in 16-bit stereo is 22050 frames of 4 bytes, and the reported
    // length must be exactly that.
    const std::string path = EncodeSine(dir, "a.mp3", "-c:a libmp3lame -b:a 128k", 0.5);
    const BassHandle h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, kBassDecodeOnly);
    ASSERT_NE(h, 0u);
    BassChannelInfo info;
    ASSERT_NE(BASS_ChannelGetInfo(h, &info), 0);
    EXPECT_EQ(info.rate, 44100u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.flags & kBassSample8Bits, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(h, kBassPosByte), 22050u * 4);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, 22050u * 4), 0.5);
    // The file-end position equals the file's size on disk.
    EXPECT_EQ(BASS_StreamGetFilePosition(h, kBassFilePosEnd), uint64_t(ReadBytes(path).size()));

    // An odd request is rounded down to whole frames.
    std::vector<uint8_t> buf(4096);
    // A 7-byte request returns 4 bytes, one whole frame, and the position advances by the same
    // amount.
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 7), 4u);
    EXPECT_EQ(BASS_ChannelGetPosition(h, kBassPosByte), 4u);
    // Draining in 4095-byte requests, also not a whole number of frames, still adds up to the full
    // length.
    const std::vector<int16_t> rest = Drain(h, 4095);
    EXPECT_EQ(rest.size() * 2 + 4, 22050u * 4);
    EXPECT_EQ(BASS_ChannelGetPosition(h, kBassPosByte), 22050u * 4);
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 4096), kBassEndOfData);
    // A stream cannot be freed with the music call, a second StreamFree fails, and reading the
    // freed handle reports end of data.
    EXPECT_EQ(BASS_MusicFree(h), 0);
    EXPECT_NE(BASS_StreamFree(h), 0);
    EXPECT_EQ(BASS_StreamFree(h), 0);
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 4096), kBassEndOfData);
}

TEST_F(BassLayer, EightBitWaveStaysEightBit)
{
    // A tenth of a second of 8-bit mono at 8000 Hz is 800 one-byte frames.
    const std::string path = EncodeSine(dir, "u8.wav", "-c:a pcm_u8", 0.1, 8000, 1);
    const BassHandle h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, kBassDecodeOnly);
    ASSERT_NE(h, 0u);
    BassChannelInfo info;
    ASSERT_NE(BASS_ChannelGetInfo(h, &info), 0);
    EXPECT_EQ(info.flags & kBassSample8Bits, kBassSample8Bits);
    EXPECT_EQ(BASS_ChannelGetLength(h, kBassPosByte), 800u);
    BASS_StreamFree(h);
}

TEST_F(BassLayer, StreamsRefuseModulesAndMidi)
{
    WriteBytes(dir.File("a.mod"), MinimalMod());
    WriteBytes(dir.File("a.mid"), OneNoteMidi(true));
    WriteText(dir.File("text.mp3"), "no audio here\n");
    // Modules and MIDI files are not streams, a text file named .mp3 is not audio, and a missing
    // file fails; each of these yields handle 0.
    EXPECT_EQ(BASS_StreamCreateFile(0, dir.File("a.mod").c_str(), 0, 0, kBassDecodeOnly), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(0, dir.File("a.mid").c_str(), 0, 0, kBassDecodeOnly), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(0, dir.File("text.mp3").c_str(), 0, 0, kBassDecodeOnly), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(0, dir.File("missing.mp3").c_str(), 0, 0, kBassDecodeOnly), 0u);
    // The loaders refuse wrong input as well: the music loader rejects text and the MIDI loader
    // rejects a module.
    EXPECT_EQ(BASS_MusicLoad(0, dir.File("text.mp3").c_str(), 0, 0, 0x220200, 44100), 0u);
    EXPECT_EQ(BASS_MIDI_StreamCreateFile(0, dir.File("a.mod").c_str(), 0, 0, kBassDecodeOnly, 44100), 0u);
}

// A module's file name, the function that builds its bytes, and the length in seconds the library
// should report for it.
struct ModuleCase {
    const char* name;
    std::vector<uint8_t> (*make)();
    double seconds;
};

class BassModules : public BassLayer, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(BassModules, RenderAtTheRequestedRateForTheLibraryLength)
{
    const ModuleCase c = GetParam();
    WriteBytes(dir.File(c.name), c.make());
    const BassHandle h = BASS_MusicLoad(0, dir.File(c.name).c_str(), 0, 0, 0x220200, 22050);
    ASSERT_NE(h, 0u);
    BassChannelInfo info;
    ASSERT_NE(BASS_ChannelGetInfo(h, &info), 0);
    EXPECT_EQ(info.rate, 22050u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.kind, kBassKindMusic);
    const uint64_t length = BASS_ChannelGetLength(h, kBassPosByte);
    // The length in 4-byte frames must lie within 0.5% of the expected seconds at 22050 Hz.
    EXPECT_NEAR(double(length / 4), c.seconds * 22050, c.seconds * 22050 * 0.005);
    // Modules report no file-end position.
    EXPECT_EQ(BASS_StreamGetFilePosition(h, kBassFilePosEnd), kBassUnknown64);
    const std::vector<int16_t> pcm = Drain(h);
    EXPECT_EQ(pcm.size() * 2, length);
    EXPECT_GT(Rms(pcm, 2, 0) + Rms(pcm, 2, 1), 500.0);
    // StreamFree refuses a music handle, so h stays open until the MusicFree below.
    EXPECT_EQ(BASS_StreamFree(h), 0);
    // The same file gives the same bytes every time: no random dither.
    const BassHandle again = BASS_MusicLoad(0, dir.File(c.name).c_str(), 0, 0, 0x220200, 22050);
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(Drain(again) == pcm);
    EXPECT_NE(BASS_MusicFree(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, BassModules,
                         ::testing::Values(ModuleCase{"a.mod", &MinimalMod, kMinimalModSeconds},
                                           ModuleCase{"a.xm", &MinimalXm, kMinimalXmSeconds}),
                         [](const auto& info) { return std::string(info.param.name).substr(2); });

TEST_F(BassLayer, MidiNeedsAFontToSoundAndStopsAtItsLastEvent)
{
    WriteBytes(dir.File("held.mid"), OneNoteMidi(false));
    WriteBytes(dir.File("font.sf2"), {'n', 'o', 'p', 'e'});
    // A file that is not a font and a missing file both fail to load.
    EXPECT_EQ(BASS_MIDI_FontInit(dir.File("font.sf2").c_str(), 0), 0u);
    EXPECT_EQ(BASS_MIDI_FontInit(dir.File("none.sf2").c_str(), 0), 0u);

    // Without a font the stream exists, with its length, but is silent.
    BassHandle h = BASS_MIDI_StreamCreateFile(0, dir.File("held.mid").c_str(), 0, 0, kBassDecodeOnly, 32000);
    ASSERT_NE(h, 0u);
    // 16000 frames at 32000 Hz is half a second.
    EXPECT_EQ(BASS_ChannelGetLength(h, kBassPosByte), 16000u * 4);
    EXPECT_EQ(Rms(Drain(h), 2, 0), 0.0);
    BASS_StreamFree(h);

    // With a loaded font set on handle 0, streams created afterwards use it, and the same file now
    // sounds.
    const BassHandle font = BASS_MIDI_FontInit(kSystemSoundFont, 0);
    ASSERT_NE(font, 0u);
    const BassMidiFont list[1] = {{font, -1, 0}};
    EXPECT_EQ(BASS_MIDI_StreamSetFonts(0, list, 1) != 0, true);

    // The organ note is never released: the stream still ends at the last
    // event, and it sounds to the very end.
    h = BASS_MIDI_StreamCreateFile(0, dir.File("held.mid").c_str(), 0, 0, kBassDecodeOnly, 32000);
    ASSERT_NE(h, 0u);
    BassChannelInfo info;
    ASSERT_NE(BASS_ChannelGetInfo(h, &info), 0);
    EXPECT_EQ(info.rate, 32000u);
    EXPECT_EQ(info.kind, kBassKindMidi);
    const std::vector<int16_t> pcm = Drain(h);
    ASSERT_EQ(pcm.size(), 16000u * 2);
    // The last 1000 stereo frames, which are 2000 samples.
    const std::vector<int16_t> tail(pcm.end() - 2000, pcm.end());
    EXPECT_GT(Rms(pcm, 2, 0), 300.0);
    EXPECT_GT(Rms(tail, 2, 0), 300.0);
    EXPECT_EQ(BASS_MusicFree(h), 0);
    EXPECT_NE(BASS_StreamFree(h), 0);
}

TEST_F(BassLayer, MidiLengthFollowsTheTempoMap)
{
    // 96 ticks at 120 BPM (0.5 s), then one second per quarter for 48 ticks
    // (0.5 s), then an SMF wrapped in a RIFF RMID file.
    std::vector<uint8_t> e = {0x00, 0x90, 64, 100};
    PutVlq(e, 96);
    e.insert(e.end(), {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});
    PutVlq(e, 48);
    e.insert(e.end(), {0x80, 64, 0});
    WriteBytes(dir.File("tempo.mid"), MidiFile(96, e));
    BassHandle h = BASS_MIDI_StreamCreateFile(0, dir.File("tempo.mid").c_str(), 0, 0, kBassDecodeOnly, 8000);
    ASSERT_NE(h, 0u);
    // One second at 8000 Hz is 8000 frames of 4 bytes.
    EXPECT_EQ(BASS_ChannelGetLength(h, kBassPosByte), 8000u * 4);
    BASS_StreamFree(h);

    const std::vector<uint8_t> smf = OneNoteMidi(true);
    std::vector<uint8_t> rmid;
    PutText(rmid, "RIFF");
    // The RIFF size counts the form type, the 8-byte data chunk header, and the SMF bytes.
    PutLE32(rmid, uint32_t(4 + 8 + smf.size()));
    PutText(rmid, "RMID");
    PutText(rmid, "data");
    PutLE32(rmid, uint32_t(smf.size()));
    rmid.insert(rmid.end(), smf.begin(), smf.end());
    WriteBytes(dir.File("a.rmi"), rmid);
    h = BASS_MIDI_StreamCreateFile(0, dir.File("a.rmi").c_str(), 0, 0, kBassDecodeOnly, 8000);
    ASSERT_NE(h, 0u);
    // The wrapped one-note file lasts half a second, 4000 frames.
    EXPECT_EQ(BASS_ChannelGetLength(h, kBassPosByte), 4000u * 4);
    BASS_StreamFree(h);
}

// Running status goes on after meta and SysEx events (files in the wild
// rely on it), and the synthesizer plays the notes written that way.
TEST_F(BassLayer, MidiRunningStatusSurvivesMetaAndSysEx)
{
    const BassHandle font = BASS_MIDI_FontInit(kSystemSoundFont, 0);
    ASSERT_NE(font, 0u);
    const BassMidiFont list[1] = {{font, -1, 0}};
    ASSERT_NE(BASS_MIDI_StreamSetFonts(0, list, 1), 0);
    // Organ, a note for 0.5 s that ends by running status after a text
    // event; then, after a SysEx, a second note started and ended by running
    // status (note-on, velocity 0).
    std::vector<uint8_t> e = {0x00, 0xC0, 19, 0x00, 0x90, 60, 110, 0x00, 0xFF, 0x01, 0x02, 'h', 'i'};
    PutVlq(e, 96);
    e.insert(e.end(), {60, 0, 0x00, 0xF0, 0x03, 0x7D, 0x01, 0xF7, 0x00, 67, 110});
    PutVlq(e, 96);
    e.insert(e.end(), {67, 0});
    WriteBytes(dir.File("running.mid"), MidiFile(96, e));
    const BassHandle h = BASS_MIDI_StreamCreateFile(0, dir.File("running.mid").c_str(), 0, 0, kBassDecodeOnly, 8000);
    ASSERT_NE(h, 0u);
    // Two notes of 96 ticks each, half a second apiece, make one second in all.
    EXPECT_EQ(BASS_ChannelGetLength(h, kBassPosByte), 8000u * 4);
    const std::vector<int16_t> pcm = Drain(h);
    ASSERT_EQ(pcm.size(), 8000u * 2);
    // The second note sounds through the second half (its first 0.1 s
    // still holds the first note's release).
    const std::vector<int16_t> second(pcm.begin() + 2 * 4800, pcm.end());
    EXPECT_GT(Rms(second, 2, 0), 300.0);
    BASS_StreamFree(h);
}

// A few bytes can put the end marker hours after the last note: the stream
// ends a release tail after the last channel event instead.
TEST_F(BassLayer, MidiLengthEndsWithTheReleaseOfTheLastNote)
{
    std::vector<uint8_t> e = {0x00, 0x90, 60, 100};
    // The end marker comes 0x0FFFFFFF ticks after the note-on, the largest delta a four-byte
    // variable-length quantity holds, yet the whole file is only 33 bytes.
    const std::vector<uint8_t> file = MidiFile(96, e, 0x0FFFFFFF);
    ASSERT_EQ(file.size(), 33u);
    WriteBytes(dir.File("far.mid"), file);
    BassHandle h = BASS_MIDI_StreamCreateFile(0, dir.File("far.mid").c_str(), 0, 0, kBassDecodeOnly, 8000);
    ASSERT_NE(h, 0u);
    // The note-on at 0 is never released, and the stream lasts 2 s, a 2-second tail after the last
    // channel event.
    EXPECT_EQ(BASS_ChannelGetLength(h, kBassPosByte), 2u * 8000 * 4);
    BASS_StreamFree(h);

    // A note released at 1 s with the end marker 10 s later: 1 s + the tail.
    e = {0x00, 0x90, 60, 100};
    PutVlq(e, 192);
    e.insert(e.end(), {0x80, 60, 0});
    WriteBytes(dir.File("late.mid"), MidiFile(96, e, 1920));
    h = BASS_MIDI_StreamCreateFile(0, dir.File("late.mid").c_str(), 0, 0, kBassDecodeOnly, 8000);
    ASSERT_NE(h, 0u);
    // The release at 192 ticks is 1 s, plus the same 2-second tail gives 3 s, even though the end
    // marker sits at 11 s.
    EXPECT_EQ(BASS_ChannelGetLength(h, kBassPosByte), 3u * 8000 * 4);
    BASS_StreamFree(h);
}

TEST_F(BassLayer, DamagedMidiFilesFail)
{
    std::vector<uint8_t> good = OneNoteMidi(true);
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {'M', 'T', 'h', 'd'},
        std::vector<uint8_t>(good.begin(), good.begin() + 14),  // header only
        MidiFile(96, {0x00, 0x45, 0x10}),                       // data byte without a status
        MidiFile(96, {0x00, 0xFF, 0x01, 0x7F}),                 // meta text running past the track
        MidiFile(96, {}, 0),                                    // no time at all
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::string path = dir.File("bad" + std::to_string(i) + ".mid");
        WriteBytes(path, bad[i]);
        // Streaming i into the message names the case that failed.
        EXPECT_EQ(BASS_MIDI_StreamCreateFile(0, path.c_str(), 0, 0, kBassDecodeOnly, 44100), 0u) << i;
    }
    // A file cut inside its track plays what is there.
    std::vector<uint8_t> cut(good.begin(), good.end() - 3);
    WriteBytes(dir.File("cut.mid"), cut);
    const BassHandle h = BASS_MIDI_StreamCreateFile(0, dir.File("cut.mid").c_str(), 0, 0, kBassDecodeOnly, 8000);
    ASSERT_NE(h, 0u);
    // Without its last three bytes, the file still opens at its full half second.
    EXPECT_EQ(BASS_ChannelGetLength(h, kBassPosByte), 4000u * 4);
    BASS_StreamFree(h);
}

// The output file name, whose extension selects the container, and the codec options for the
// encoding helper.
struct TagCase {
    const char* name;
    const char* args;
};

class BassTags : public BassLayer, public ::testing::WithParamInterface<TagCase> {};

TEST_P(BassTags, FieldsComeOutInTheFormatOrder)
{
    const TagCase c = GetParam();
    const std::string path =
        EncodeSine(dir, c.name,
               std::string(c.args) +
                   " -metadata title=Song -metadata artist=Band -metadata album=Disc -metadata genre=Jazz"
                   " -metadata date=1999 -metadata comment=Nice -metadata track=3 -metadata composer=Writer"
                   " -metadata copyright=Owner",
               0.1);
    const BassHandle h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, kBassDecodeOnly);
    ASSERT_NE(h, 0u);
    // TAGS_Read replaces each %-code with a field's value. The format lists the fields in a
    // different order from the one they were written in, and the result follows the format.
    const std::string text = TAGS_Read(h, "%TRCK\n%TITL\n%ARTI\n%ALBM\n%GNRE\n%YEAR\n%CMNT\n%COMP\n%COPY");
    // RIFF INFO as TagLib maps it has neither composer nor copyright.
    const bool riff = std::string(c.name) == "t.wav";
    EXPECT_EQ(text, std::string("3\nSong\nBand\nDisc\nJazz\n1999\nNice\n") + (riff ? "\n" : "Writer\nOwner"))
        << c.name;
    // Text outside the codes is copied as it is, brackets included, and %% gives a single percent
    // sign.
    EXPECT_EQ(std::string(TAGS_Read(h, "[%TITL] 100%%")), "[Song] 100%");
    BASS_StreamFree(h);
}

// Instances are named by the extension after the "t." prefix.
INSTANTIATE_TEST_SUITE_P(Types, BassTags,
                         ::testing::Values(TagCase{"t.mp3", "-c:a libmp3lame"}, TagCase{"t.flac", "-c:a flac"},
                                           TagCase{"t.m4a", "-c:a aac"}, TagCase{"t.ogg", "-c:a libvorbis"},
                                           TagCase{"t.wv", "-c:a wavpack"}, TagCase{"t.wav", "-c:a pcm_s16le"}),
                         [](const auto& info) { return std::string(info.param.name).substr(2); });

TEST_F(BassLayer, NoTagsGiveAnEmptyText)
{
    // The options drop every metadata entry, so the file carries no tags.
    const std::string path = EncodeSine(dir, "plain.flac", "-c:a flac -map_metadata -1 -fflags +bitexact", 0.1);
    const BassHandle h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, kBassDecodeOnly);
    ASSERT_NE(h, 0u);
    // With no tags at all, the whole result is empty, line breaks included, unlike the WAV case
    // where only some fields are empty. Handle 0 also gives an empty string.
    EXPECT_STREQ(TAGS_Read(h, "%TRCK\n%TITL\n%ARTI"), "");
    EXPECT_STREQ(TAGS_Read(0, "%TITL"), "");
    BASS_StreamFree(h);
}

}  // namespace
