#include <gtest/gtest.h>

#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/cli/CliFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Quote;

// Integrated loudness and true peak as ffmpeg's own EBU R128 filter
// measures them: an independent reading of what we wrote.
struct Reading {
    double lufs = NAN;
    double peakDb = NAN;
};

Reading FfmpegLoudness(const std::string& path)
{
    std::string out;
    testsupport::Run("ffmpeg -nostdin -hide_banner -nostats -i " + Quote(path) +
                         " -af ebur128=peak=true -f null - 2>&1",
                     &out);
    Reading r;
    // The summary comes last; take the last reading of each.
    const size_t i = out.rfind("    I:");
    if (i != std::string::npos)
        r.lufs = std::strtod(out.c_str() + i + 6, nullptr);
    const size_t p = out.rfind("    Peak:");
    if (p != std::string::npos)
        r.peakDb = std::strtod(out.c_str() + p + 9, nullptr);
    return r;
}

class Loudness : public Cli {
protected:
    // A 3-second stereo source made by one of ffmpeg's generators.
    std::string Source(const std::string& name, const std::string& generator)
    {
        const std::string path = dir.File(name);
        const int rc = testsupport::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i " + Quote(generator) +
                                        " -t 3 -ac 2 -ar 44100 -c:a pcm_s16le " + Quote(path));
        EXPECT_EQ(rc, 0) << generator;
        return path;
    }
};

struct Kind {
    const char* name;
    const char* generator;
};

// Loud tones, quiet noise, and loud bursts between near silence.
const Kind kKinds[] = {
    {"loud", "aevalsrc=0.45*sin(2*PI*220*t)+0.45*sin(2*PI*331*t)|0.45*sin(2*PI*277*t)+0.45*sin(2*PI*415*t):s=44100"},
    {"quiet", "anoisesrc=c=pink:a=0.05:seed=2:r=44100"},
    {"dynamic", "aevalsrc=0.7*sin(2*PI*440*t)*if(lt(mod(t\\,1)\\,0.5)\\,1\\,0.03)|"
                "0.7*sin(2*PI*660*t)*if(lt(mod(t\\,1)\\,0.5)\\,1\\,0.03):s=44100"},
};

TEST_F(Loudness, NormalisedTargetsMeetTheTargetUnderTheCeiling)
{
    std::string args = "-f flac -o out --normalize -16 --true-peak -1";
    for (const Kind& k : kKinds)
        args += " " + Quote(Source(std::string(k.name) + ".wav", k.generator));
    Result r = RunCli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const Kind& k : kKinds) {
        const Reading source = FfmpegLoudness(dir.File(std::string(k.name) + ".wav"));
        const Reading target = FfmpegLoudness(dir.File(std::string("out/") + k.name + ".flac"));
        EXPECT_GT(std::abs(source.lufs + 16), 3) << k.name << " is not a test of normalising";
        EXPECT_NEAR(target.lufs, -16.0, 0.3) << k.name;
        EXPECT_LT(target.peakDb, -1.0) << k.name;
    }
}

TEST_F(Loudness, QuietSourceWithALoudPeakIsRaisedOnlyToTheCeiling)
{
    // About -35 LUFS with clicks at -8 dBTP: the target level would need
    // +19 dB, the ceiling allows about 7.
    const std::string src =
        Source("spike.wav", "aevalsrc=0.01*sin(2*PI*440*t)+if(lt(mod(t\\,1)\\,0.002)\\,0.4\\,0):s=44100");
    Result r = RunCli("-f flac -o out --normalize -16 --true-peak -1 " + Quote(src));
    ASSERT_EQ(r.code, 0) << r.err;
    const Reading source = FfmpegLoudness(src);
    const Reading target = FfmpegLoudness(dir.File("out/spike.flac"));
    const double raised = target.lufs - source.lufs;
    EXPECT_GT(raised, 3.0);
    EXPECT_NEAR(raised, -1.0 - source.peakDb, 0.5);
    EXPECT_LT(target.peakDb, -1.0);
    EXPECT_NEAR(target.peakDb, -1.0, 0.5);
}

TEST_F(Loudness, SilentAndTooShortSourcesKeepTheirLevelAndSaySo)
{
    const std::string silent = Source("silent.wav", "anullsrc=r=44100:cl=stereo");
    const std::string shortOne = Wav("short.wav", 0.2, 44100, 2);
    Result r = RunCli("-f wav -o out --normalize -16 " + Quote(silent) + " " + Quote(shortOne));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, silent + "\tsilent.wav (no loudness to measure: level kept)\n" + shortOne +
                         "\tshort.wav (no loudness to measure: level kept)\n");
    EXPECT_EQ(testsupport::FfmpegDecode(dir.File("out/short.wav")).samples, testsupport::FfmpegDecode(shortOne).samples);
}

TEST_F(Loudness, AlbumModeGivesEveryFileTheSameGain)
{
    // Two tracks 12 dB apart keep their distance: one gain for both.
    const std::string a = Source("a.wav", "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*550*t):s=44100");
    const std::string b = Source("b.wav", "aevalsrc=0.125*sin(2*PI*440*t)|0.125*sin(2*PI*550*t):s=44100");
    Result r = RunCli("-f flac -o out --normalize -16 --album-gain " + Quote(a) + " " + Quote(b));
    ASSERT_EQ(r.code, 0) << r.err;
    const Reading ta = FfmpegLoudness(dir.File("out/a.flac"));
    const Reading tb = FfmpegLoudness(dir.File("out/b.flac"));
    EXPECT_NEAR(ta.lufs - tb.lufs, FfmpegLoudness(a).lufs - FfmpegLoudness(b).lufs, 0.1);
    // The album as a whole sits at the target: the louder half dominates.
    EXPECT_LT(ta.lufs, -16.0 + 3.0);
    EXPECT_GT(ta.lufs, -16.0);
}

// REPLAYGAIN_* fields as TagLib reads them back, by their usual names.
std::string Field(const std::string& path, const char* name)
{
    TagLib::FileRef f(path.c_str());
    if (f.isNull() || !f.file())
        return {};
    const TagLib::PropertyMap props = f.file()->properties();
    const auto it = props.find(name);
    if (it != props.end() && !it->second.isEmpty())
        return it->second.front().to8Bit(true);
    // TagLib names MP4 free-form items only when it knows them.
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(f.file()); mp4 && mp4->tag()) {
        const TagLib::MP4::Item item = mp4->tag()->item(std::string("----:com.apple.iTunes:") + name);
        if (item.isValid() && !item.toStringList().isEmpty())
            return item.toStringList().front().to8Bit(true);
    }
    return {};
}

TEST_F(Loudness, ReplayGainTagsAgreeWithAnIndependentMeasurement)
{
    const std::string src = Source("tone.wav", kKinds[0].generator);
    for (const char* format : {"mp3", "flac", "ogg", "m4a"}) {
        SCOPED_TRACE(format);
        Result r = RunCli(std::string("-f ") + format + " -o out --replaygain " + Quote(src));
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string target = dir.File(std::string("out/tone.") + format);
        const Reading reading = FfmpegLoudness(target);
        const std::string gain = Field(target, "REPLAYGAIN_TRACK_GAIN");
        ASSERT_FALSE(gain.empty());
        EXPECT_EQ(gain.substr(gain.size() - 3), " dB");
        EXPECT_NEAR(std::strtod(gain.c_str(), nullptr), -18.0 - reading.lufs, 0.3);
        const double peak = std::strtod(Field(target, "REPLAYGAIN_TRACK_PEAK").c_str(), nullptr);
        EXPECT_NEAR(20 * std::log10(peak), reading.peakDb, 0.5);
        // No album fields without --album-gain.
        EXPECT_TRUE(Field(target, "REPLAYGAIN_ALBUM_GAIN").empty());
        // The audio itself is untouched (a lossy encoder alone may change its loudness).
        if (std::string(format) == "flac") {
            EXPECT_NEAR(reading.lufs, FfmpegLoudness(src).lufs, 0.1);
        }
    }
}

}  // namespace
