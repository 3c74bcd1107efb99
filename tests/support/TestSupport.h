#pragma once

// Helpers shared by the tests: a temporary folder per test, byte and
// sample I/O, signal generation, and the reference tools (ffmpeg, ffprobe,
// sox) run as processes.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder under $TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// The files (not folders) under folder, as paths relative to it; links are
// listed, not followed.
std::set<std::string> FilesIn(const std::string& folder);

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);
// Raw signed 16-bit little-endian sample files.
std::vector<int16_t> ReadS16LE(const std::string& path);
void WriteS16LE(const std::string& path, const std::vector<int16_t>& samples);

// Big- and little-endian appenders for building headers byte by byte.
void PutBE16(std::vector<uint8_t>& b, uint32_t v);
void PutBE32(std::vector<uint8_t>& b, uint32_t v);
void PutLE16(std::vector<uint8_t>& b, uint32_t v);
void PutLE32(std::vector<uint8_t>& b, uint32_t v);
void PutText(std::vector<uint8_t>& b, const std::string& s);

// Interleaved 16-bit sine: frames x channels samples; channel c gets
// frequency hz * (c + 1) so planes can be told apart.
std::vector<int16_t> Sine(int frames, int channels, int rate, double hz, double amplitude = 0.5);

// A canonical 16-bit PCM WAVE file from interleaved samples.
void WriteWav(const std::string& path, const std::vector<int16_t>& interleaved, int rate, int channels);

// Runs a shell command; returns its exit status and (optionally) its stdout.
int Run(const std::string& command, std::string* output = nullptr);
std::string Quote(const std::string& s);

// transonia-cli of the build tree that this test program belongs to.
std::string CliPath();

// A 440 Hz sine of the given length, rate and channel count encoded by
// ffmpeg with `args` (codec, container options) into dir/name; returns the path.
std::string EncodeSine(const TempDir& dir, const std::string& name, const std::string& args, double seconds = 0.3,
                       int rate = 44100, int channels = 2);

// One source of a table of cases: its file name, the ffmpeg arguments that
// encode EncodeSine's tone into it, its rate and its channel count.
struct SineSource {
    const char* name;
    const char* encode;
    int rate;
    int channels;
};

// A test name made from a file name: "a.mp3" gives "a_mp3".
std::string TestNameOf(const std::string& fileName);

// Debian's General MIDI sound font, which the build places beside the programs.
inline constexpr const char* kSystemSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Decodes any file with the ffmpeg tool to interleaved s16 at the file's own
// rate and channel count (or the given ones when > 0). Empty on failure.
struct Decoded {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};
Decoded FfmpegDecode(const std::string& path, int rate = 0, int channels = 0);

// Stream facts as ffprobe reports them for the first audio stream.
struct Probe {
    std::string codec;      // codec_name
    int rate = 0;
    int channels = 0;
    int64_t bitRate = 0;    // stream bit rate, 0 when unknown
    double duration = 0;    // seconds
    std::string formatName; // container format_name
};
Probe FfProbe(const std::string& path);
// A tag of the container (format-level metadata), "" when absent.
std::string FfProbeTag(const std::string& path, const std::string& key);

// Signal measurements for lossy round trips.
double Rms(const std::vector<int16_t>& interleaved, int channels, int channel);
// Zero crossings per second of one channel, halved: an estimate of a sine's frequency.
double EstimateFrequency(const std::vector<int16_t>& interleaved, int channels, int channel, int rate);

// A full disk, simulated for this process: while it lives, writing a file
// past `bytes` fails (EFBIG) instead of raising SIGXFSZ. Restores the old
// limit on destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t m_oldSoft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// Permission bits that hold for root too. Tests run as root in CI, where
// chmod alone does not stop a write or a read.
//
// While a PermissionBitsApply lives, the calling thread has no
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH in its effective set; they are
// restored on destruction. Active() is false when that could not be done
// (then a test of permissions cannot run).
class PermissionBitsApply {
public:
    PermissionBitsApply();
    ~PermissionBitsApply();
    PermissionBitsApply(const PermissionBitsApply&) = delete;
    PermissionBitsApply& operator=(const PermissionBitsApply&) = delete;
    bool Active() const { return m_active; }

private:
    bool m_active = false;
    bool m_lowered = false;
    uint32_t m_saved = 0;  // the effective set before
};

// A command prefix under which a program obeys permission bits: "" for a
// user other than root, a capability drop (setpriv) for root. false when
// root cannot give up the override here.
bool PermissionBitsPrefix(std::string& prefix);

}  // namespace testsupport
