// Cost of an exact length at Open: MP3 counts its packets, FLAC/AAC/Vorbis
// decode once, PCM WAVE trusts its header. Each source is 60 s of stereo
// 44.1 kHz; compare with Decode, which reads the whole stream once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/FfmpegDecoder.h"

namespace {

// Returns the path of a 60 s sine file with extension ext, running the ffmpeg command once per
// extension and aborting the whole run if ffmpeg fails. Later calls with the same ext reuse the
// cached path and ignore codec.
const std::string& Source(const std::string& ext, const std::string& codec)
{
    // Pairs of extension and written path, appended and never removed; a linear search is enough
    // for the four extensions registered below.
    static std::vector<std::pair<std::string, std::string>> made;
    for (const auto& [e, p] : made)
        if (e == ext)
            return p;
    const std::string path = (std::filesystem::temp_directory_path() / ("transonia_bench_decoder." + ext)).string();
    const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -ac 2 -c:a " +
                            codec + " '" + path + "'";
    if (std::system(cmd.c_str()) != 0)
        std::abort();
    made.emplace_back(ext, path);
    return made.back().second;
}

// Each iteration times Open with its default length handling plus TotalFrames on a fresh decoder,
// so the figure is the cost of learning the exact length.
void OpenWithExactLength(benchmark::State& state, const char* ext, const char* codec)
{
    const std::string& path = Source(ext, codec);
    for (auto _ : state) {
        CFfmpegDecoder d;
        benchmark::DoNotOptimize(d.Open(path));
        benchmark::DoNotOptimize(d.TotalFrames());
    }
}

// The baseline: Open with kNoLengthCount skips the length work, then Read pulls up to 4096 frames
// at a time until it returns 0 or less.
void DecodeWhole(benchmark::State& state, const char* ext, const char* codec)
{
    const std::string& path = Source(ext, codec);
    // Room for 4096 frames of 4 bytes each, the count Read is asked for below.
    std::vector<uint8_t> buf(4096 * 4);
    for (auto _ : state) {
        CFfmpegDecoder d;
        d.Open(path, CFfmpegDecoder::kNoLengthCount);
        while (d.Read(buf.data(), 4096) > 0) {
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(OpenWithExactLength, wav, "wav", "pcm_s16le")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenWithExactLength, mp3, "mp3", "libmp3lame")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenWithExactLength, flac, "flac", "flac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenWithExactLength, m4a, "m4a", "aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeWhole, mp3, "mp3", "libmp3lame")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeWhole, flac, "flac", "flac")->Unit(benchmark::kMillisecond);
