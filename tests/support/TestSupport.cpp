/*
 * Shared test helpers. A temporary folder deletes itself when it goes out of scope, and there are
 * readers and writers for raw bytes, text and little-endian PCM. Byte appenders in both byte
 * orders back the fixture builders and the WAV writer, alongside a sine generator and simple
 * signal measures. External tools go through Run, which runs a shell command and captures its
 * standard output, and the ffmpeg and ffprobe wrappers build quoted command lines on top of it.
 * Two scoped guards restore in their destructors the file-size limit and capabilities their
 * constructors changed.
 */
#include "tests/support/TestSupport.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "transonia-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the created folder's
    // path; on failure it throws and no object is built.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code ec2;
        // Keeps files and symlinks, including links to folders, because is_directory follows the
        // link; plain folders are left out. Names are relative to folder and sorted by the set,
        // and a missing folder gives an empty set.
        if (!it->is_directory(ec2) || it->is_symlink(ec2))
            names.insert(it->path().lexically_relative(folder).string());
    }
    return names;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failure to open or to write leaves the stream failed and throws.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<int16_t> ReadS16LE(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // An odd trailing byte is dropped; the bytes FF FF give -1.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

void WriteS16LE(const std::string& path, const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    WriteBytes(path, bytes);
}

void PutBE16(std::vector<uint8_t>& b, uint32_t v)
{
    // Only the low 16 bits of v are written.
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void PutBE32(std::vector<uint8_t>& b, uint32_t v)
{
    PutBE16(b, v >> 16);
    PutBE16(b, v & 0xFFFF);
}
void PutLE16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLE32(std::vector<uint8_t>& b, uint32_t v)
{
    PutLE16(b, v & 0xFFFF);
    PutLE16(b, v >> 16);
}
void PutText(std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

void WriteWav(const std::string& path, const std::vector<int16_t>& interleaved, int rate, int channels)
{
    const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size() * 2);
    std::vector<uint8_t> b;
    PutText(b, "RIFF");
    // The size of everything after these first 8 bytes: the other 36 header bytes plus the data.
    // One second of 44100 Hz stereo gives 176400 data bytes and 176436 here.
    PutLE32(b, 36 + dataBytes);
    PutText(b, "WAVEfmt ");
    PutLE32(b, 16);
    // Format tag 1 is integer PCM; the fields after it are channels, rate, bytes per second, bytes
    // per frame and bits per sample.
    PutLE16(b, 1);
    PutLE16(b, static_cast<uint32_t>(channels));
    PutLE32(b, static_cast<uint32_t>(rate));
    PutLE32(b, static_cast<uint32_t>(rate * channels * 2));
    PutLE16(b, static_cast<uint32_t>(channels * 2));
    PutLE16(b, 16);
    PutText(b, "data");
    PutLE32(b, dataBytes);
    for (int16_t s : interleaved)
        PutLE16(b, static_cast<uint16_t>(s));
    WriteBytes(path, b);
}

std::vector<int16_t> Sine(int frames, int channels, int rate, double hz, double amplitude)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * (c + 1) * i / rate)));
    return out;
}

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        // A single quote ends the quoted run, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string CliPath()
{
    // Test programs live in <build>/tests, the command-line program in <build>/cli.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the result is the relative path cli/transonia-cli.
    return (self.parent_path().parent_path() / "cli" / "transonia-cli").string();
}

std::string EncodeSine(const TempDir& dir, const std::string& name, const std::string& args, double seconds, int rate,
                       int channels)
{
    const std::string path = dir.File(name);
    const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i " +
                            Quote("sine=frequency=440:sample_rate=" + std::to_string(rate) +
                                  ":duration=" + std::to_string(seconds)) +
                            " -ac " + std::to_string(channels) + " " + args + " " + Quote(path);
    if (Run(cmd) != 0)
        throw std::runtime_error("ffmpeg failed: " + cmd);
    return path;
}

std::string TestNameOf(const std::string& fileName)
{
    std::string name = fileName;
    for (char& c : name)
        if (c == '.')
            c = '_';
    return name;
}

int Run(const std::string& command, std::string* output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buf[4096];
    size_t n;
    // Only standard output is read, and output is appended to, not cleared. Draining the pipe
    // before pclose keeps the child from blocking on a full pipe.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        if (output)
            output->append(buf, n);
    int status = pclose(pipe);
    // Returns -1 when the shell could not be started or the child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Probe FfProbe(const std::string& path)
{
    Probe p;
    std::string out;
    Run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bit_rate,duration"
        " -show_entries format=format_name,duration -of default=noprint_wrappers=1 " + Quote(path) + " 2>/dev/null",
        &out);
    std::istringstream lines(out);
    std::string line;
    double streamDuration = 0, formatDuration = 0;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Skipping N/A leaves the matching field untouched.
        if (value == "N/A")
            continue;
        if (key == "codec_name") p.codec = value;
        else if (key == "sample_rate") p.rate = std::atoi(value.c_str());
        else if (key == "channels") p.channels = std::atoi(value.c_str());
        else if (key == "bit_rate") p.bitRate = std::atoll(value.c_str());
        else if (key == "format_name") p.formatName = value;
        else if (key == "duration") {
            // stream duration comes first, the container's second
            if (streamDuration == 0) streamDuration = std::atof(value.c_str());
            else formatDuration = std::atof(value.c_str());
        }
    }
    // If the stream's duration was N/A, the first duration kept is the container's, so the result
    // still falls back to it.
    p.duration = streamDuration > 0 ? streamDuration : formatDuration;
    return p;
}

std::string FfProbeTag(const std::string& path, const std::string& key)
{
    std::string out;
    Run("ffprobe -v error -show_entries format_tags=" + Quote(key) + " -of default=noprint_wrappers=1:nokey=1 " +
            Quote(path) + " 2>/dev/null",
        &out);
    // Strips trailing line ends; an absent tag gives an empty string.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

Decoded FfmpegDecode(const std::string& path, int rate, int channels)
{
    Decoded d;
    Probe p = FfProbe(path);
    // A rate or channel count of zero or less means the probed source value is used; -ar and -ac
    // are added only for positive requests.
    d.rate = rate > 0 ? rate : p.rate;
    d.channels = channels > 0 ? channels : p.channels;
    if (d.rate <= 0 || d.channels <= 0)
        return d;
    std::string cmd = "ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:a:0 -f s16le -acodec pcm_s16le";
    if (rate > 0)
        cmd += " -ar " + std::to_string(rate);
    if (channels > 0)
        cmd += " -ac " + std::to_string(channels);
    cmd += " - 2>/dev/null";
    std::string raw;
    // On failure the result keeps the resolved rate and channels but has no samples.
    if (Run(cmd, &raw) != 0)
        return d;
    d.samples.resize(raw.size() / 2);
    for (size_t i = 0; i < d.samples.size(); ++i)
        d.samples[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
    return d;
}

double Rms(const std::vector<int16_t>& interleaved, int channels, int channel)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = channel; i < interleaved.size(); i += channels, ++n)
        sum += double(interleaved[i]) * interleaved[i];
    // Visits every channels-th sample starting at channel; an empty channel gives 0.
    return n ? std::sqrt(sum / n) : 0;
}

double EstimateFrequency(const std::vector<int16_t>& interleaved, int channels, int channel, int rate)
{
    size_t crossings = 0, n = 0;
    int prev = 0;
    for (size_t i = channel; i < interleaved.size(); i += channels, ++n) {
        int s = interleaved[i];
        int sign = s > 0 ? 1 : (s < 0 ? -1 : 0);
        // Zero samples keep the last sign, so zeros between a positive and a negative value count
        // as a single crossing.
        if (sign != 0) {
            if (prev != 0 && sign != prev)
                ++crossings;
            prev = sign;
        }
    }
    // Two crossings make one cycle over n / rate seconds: 880 crossings in 44100 samples at 44100
    // Hz give 440 Hz.
    return n ? crossings / 2.0 * rate / double(n) : 0;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    struct rlimit lim {};
    getrlimit(RLIMIT_FSIZE, &lim);
    m_oldSoft = lim.rlim_cur;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
    // process. Only the soft limit changes.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit lim {};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = m_oldSoft;
    setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, m_oldHandler);
}

namespace {

// Both capabilities number below 32, so they sit in the first of the two capability words.
constexpr uint32_t kDacBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool GetCaps(__user_cap_data_struct (&data)[2])
{
    // Version 3 calls exchange two data words; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool SetCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionBitsApply::PermissionBitsApply()
{
    // Without root, permission bits already apply, so nothing changes.
    if (geteuid() != 0) {
        m_active = true;
        return;
    }
    __user_cap_data_struct data[2] = {};
    if (!GetCaps(data))
        return;
    m_saved = data[0].effective;
    // Only these two overrides leave the effective set. m_active stays false when reading or
    // setting capabilities fails.
    data[0].effective &= ~kDacBits;
    if (!SetCaps(data))
        return;
    m_lowered = true;
    m_active = true;
}

PermissionBitsApply::~PermissionBitsApply()
{
    // The saved word is restored only if the constructor lowered it.
    if (!m_lowered)
        return;
    __user_cap_data_struct data[2] = {};
    if (GetCaps(data)) {
        data[0].effective = m_saved;
        SetCaps(data);
    }
}

bool PermissionBitsPrefix(std::string& prefix)
{
    prefix.clear();
    // Non-root gets an empty prefix. For root, setpriv is run once with true to check it works;
    // false means it could not run or refused.
    if (geteuid() != 0)
        return true;
    // Root gets every capability of its bounding set back at exec; dropping
    // the two from that set keeps them off in the program.
    const std::string drop = "setpriv --bounding-set=-dac_override,-dac_read_search -- ";
    if (Run(drop + "true >/dev/null 2>&1") != 0)
        return false;
    prefix = drop;
    return true;
}

}  // namespace testsupport
