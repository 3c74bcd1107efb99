// transonia-cli: the converter without its window, on the same engine. It
// loads the user's stored options, applies the command line's overrides to
// this run only (nothing is saved), adds the files with the window's add
// loop and runs Convert or Convert to One.

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/CliHost.h"
#include "common/MediaLibrary.h"
#include "common/Version.h"
#include "engine/Engine.h"
#include "readers/BassReader.h"
#include "readers/ReaderFactory.h"
#include "readers/SourceType.h"
#include "readers/Utf8ToAnsi.h"
#include "settings/qt/IniSettingsStore.h"

namespace {

// Printed for --help, -h and a run with no arguments at all.
constexpr const char* kUsage =
    "Usage: transonia-cli [options] FILE|FOLDER...\n"
    "Converts audio files (and the audio track of video files) with the stored\n"
    "options of Transonia; options given here apply to this run only.\n"
    "Prints one line per source, also for one that could not be added: the\n"
    "source path, a tab and its status (or, with --probe, its four columns).\n"
    "A backslash, tab, newline or other control byte in a field is written as\n"
    "ls --quoting-style=escape writes it (\\\\, \\t, \\n, \\ooo). A target that could not\n"
    "go where it was asked for and went to the Documents folder shows its path.\n"
    "\n"
    "Output:\n"
    "  -f, --format F         output format: catalogue id or settings key\n"
    "                         (mp3, aac, aacdevice, alac, m4a, flac, ogg, wav, ...)\n"
    "  -o, --output-dir DIR   write into DIR\n"
    "      --beside           write beside each source\n"
    "      --keep-tree        mirror each source's folder tree under DIR\n"
    "      --exists POLICY    rename | overwrite | skip, when a target exists\n"
    "      --merge FILE       convert every file into the one FILE\n"
    "Encoding:\n"
    "      --codec ID         codec number (decimal or 0x hex, see --list-formats)\n"
    "      --rate HZ          sample rate, 0 = as the source (these three turn Auto off)\n"
    "      --bitrate N        bit rate in bit/s\n"
    "      --channels N       1 or 2, 0 = as the source\n"
    "      --auto             choose rate, bit rate and channels from each source\n"
    "      --volume PERCENT   output volume (100 = unchanged)\n"
    "      --normalize LUFS   measure each file and normalise it to LUFS (-35 to -5)\n"
    "      --true-peak DBTP   true-peak ceiling of --normalize (-20 to 0, default -1)\n"
    "      --replaygain       write ReplayGain tags (track gain and peak)\n"
    "      --album-gain       the same gain for every file of the run (with\n"
    "                         --normalize or --replaygain)\n"
    "      --mono MODE        two channels to one: mix | left | right\n"
    "Tags:\n"
    "      --tags MODE        none | source | custom\n"
    "      --title T, --artist A, --album A, --year Y, --genre G, --comment C,\n"
    "      --composer C, --copyright C   custom tags (imply --tags custom)\n"
    "      --title-from-name  the custom title is the file name\n"
    "      --track MODE       none | sequence | N\n"
    "      --cover, --no-cover   carry the source's cover art with its tags (default on)\n"
    "Other:\n"
    "      --probe            list each file's Duration, Bit Rate, Freq. and Channels\n"
    "      --list-formats     list the output formats: id, key, name, extension\n"
    "      --null             write fields as they are, each ended by a NUL byte\n"
    "      --yes              answer Yes to questions (default No)\n"
    "      --help, --version\n"
    "\n"
    "Exit status: 0 when every file was added and converted, 1 when any was not,\n"
    "2 on a usage error. Ctrl-C cancels the run, as do SIGTERM and SIGHUP.\n";

// Long-only options get ids from 1000 up, so they cannot collide with the short option characters
// or with the '?' and ':' that getopt_long returns. kOptHelp and kOptVersion are also thrown by
// Parse and caught in main.
enum OptionId {
    kOptBeside = 1000,
    kOptKeepTree,
    kOptExists,
    kOptMerge,
    kOptCodec,
    kOptRate,
    kOptBitRate,
    kOptChannels,
    kOptAuto,
    kOptVolume,
    kOptNormalize,
    kOptTruePeak,
    kOptReplayGain,
    kOptAlbumGain,
    kOptMono,
    kOptTags,
    kOptTitle,
    kOptArtist,
    kOptAlbum,
    kOptYear,
    kOptGenre,
    kOptComment,
    kOptComposer,
    kOptCopyright,
    kOptTitleFromName,
    kOptTrack,
    kOptCover,
    kOptNoCover,
    kOptProbe,
    kOptListFormats,
    kOptYes,
    kOptNull,
    kOptHelp,
    kOptVersion,
};

// Each override is an empty optional or a false flag until given, so ApplyOverrides changes only
// the stored settings the user named.
struct Options {
    std::optional<std::string> format;
    std::optional<std::string> outputDir;
    bool beside = false;
    bool keepTree = false;
    std::optional<int32_t> exists;
    std::optional<std::string> merge;
    std::optional<int32_t> codec, rate, bitRate, channels;
    bool autoParams = false;
    std::optional<int32_t> volume, mono, tags;
    // e.g. --normalize -23 is held as -230.
    std::optional<int32_t> normalize, truePeak;  // tenths of a dB
    bool replayGain = false;
    bool albumGain = false;
    std::optional<std::string> title, artist, album, year, genre, comment, composer, copyright;
    bool titleFromName = false;
    std::optional<std::string> track;
    // Empty when neither --cover nor --no-cover was given, which leaves the stored choice as it
    // is; the later of the two wins.
    std::optional<bool> cover;
    bool probe = false;
    bool listFormats = false;
    bool yes = false;
    bool null = false;
    std::vector<std::string> paths;
};

// Thrown for a bad command line; main prints its text and a hint and exits with 2.
struct UsageError {
    std::string text;
};

// Lowercases ASCII letters only; any other byte, UTF-8 ones included, passes unchanged, whatever
// the locale.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Base 0 makes strtoll accept decimal, 0x hex and also a leading-0 octal, so "0x15001" gives 86017
// and "010" gives 8. Empty text, trailing characters such as a space, an ERANGE overflow and any
// value outside int32_t are usage errors.
int32_t ParseNumber(const char* text, const char* flag)
{
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 0);  // decimal or 0x hex
    if (!*text || *end || errno || v < INT32_MIN || v > INT32_MAX)
        throw UsageError{std::string("invalid number for ") + flag + ": " + text};
    return static_cast<int32_t>(v);
}

// A level in dB with at most one decimal place kept, as tenths.
int32_t ParseTenths(const char* text, const char* flag, int32_t min, int32_t max)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // isfinite rejects "inf" and "nan", which strtod would otherwise accept.
    if (!*text || *end || errno || !std::isfinite(v))
        throw UsageError{std::string("invalid number for ") + flag + ": " + text};
    const long tenths = std::lround(v * 10.0);
    if (tenths < min || tenths > max)
        throw UsageError{std::string(flag) + " must be from " + std::to_string(min / 10) + " to " +
                         std::to_string(max / 10) + ": " + text};
    return static_cast<int32_t>(tenths);
}

// Compares the lowercased text with each choice name and returns the paired value, so "Overwrite"
// gives kTargetOverwrite; no match is a usage error naming the flag.
int32_t ParseChoice(const char* text, const char* flag, std::initializer_list<std::pair<const char*, int32_t>> choices)
{
    const std::string value = Lower(text);
    for (const auto& c : choices)
        if (value == c.first)
            return c.second;
    throw UsageError{std::string("invalid value for ") + flag + ": " + text};
}

// Fills Options from argv, turns help and version into thrown OptionId values, then checks the
// combinations and ranges that do not depend on the stored settings; a bad command line throws
// UsageError before anything is loaded.
Options Parse(int argc, char** argv)
{
    static const option longOptions[] = {
        {"format", required_argument, nullptr, 'f'},
        {"output-dir", required_argument, nullptr, 'o'},
        {"beside", no_argument, nullptr, kOptBeside},
        {"keep-tree", no_argument, nullptr, kOptKeepTree},
        {"exists", required_argument, nullptr, kOptExists},
        {"merge", required_argument, nullptr, kOptMerge},
        {"codec", required_argument, nullptr, kOptCodec},
        {"rate", required_argument, nullptr, kOptRate},
        {"bitrate", required_argument, nullptr, kOptBitRate},
        {"channels", required_argument, nullptr, kOptChannels},
        {"auto", no_argument, nullptr, kOptAuto},
        {"volume", required_argument, nullptr, kOptVolume},
        {"normalize", required_argument, nullptr, kOptNormalize},
        {"true-peak", required_argument, nullptr, kOptTruePeak},
        {"replaygain", no_argument, nullptr, kOptReplayGain},
        {"album-gain", no_argument, nullptr, kOptAlbumGain},
        {"mono", required_argument, nullptr, kOptMono},
        {"tags", required_argument, nullptr, kOptTags},
        {"title", required_argument, nullptr, kOptTitle},
        {"artist", required_argument, nullptr, kOptArtist},
        {"album", required_argument, nullptr, kOptAlbum},
        {"year", required_argument, nullptr, kOptYear},
        {"genre", required_argument, nullptr, kOptGenre},
        {"comment", required_argument, nullptr, kOptComment},
        {"composer", required_argument, nullptr, kOptComposer},
        {"copyright", required_argument, nullptr, kOptCopyright},
        {"title-from-name", no_argument, nullptr, kOptTitleFromName},
        {"track", required_argument, nullptr, kOptTrack},
        {"cover", no_argument, nullptr, kOptCover},
        {"no-cover", no_argument, nullptr, kOptNoCover},
        {"probe", no_argument, nullptr, kOptProbe},
        {"list-formats", no_argument, nullptr, kOptListFormats},
        {"yes", no_argument, nullptr, kOptYes},
        {"null", no_argument, nullptr, kOptNull},
        {"help", no_argument, nullptr, kOptHelp},
        {"version", no_argument, nullptr, kOptVersion},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    // getopt_long prints no messages of its own; errors are reported through UsageError instead.
    opterr = 0;
    int c;
    // The leading ':' makes a missing option value return ':' instead of '?', which gives it its
    // own message below.
    while ((c = getopt_long(argc, argv, ":f:o:h", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'f': o.format = optarg; break;
        case 'o': o.outputDir = optarg; break;
        case kOptBeside: o.beside = true; break;
        case kOptKeepTree: o.keepTree = true; break;
        case kOptExists:
            o.exists = ParseChoice(optarg, "--exists",
                                   {{"rename", kTargetRename}, {"overwrite", kTargetOverwrite}, {"skip", kTargetSkip}});
            break;
        case kOptMerge: o.merge = optarg; break;
        case kOptCodec: o.codec = ParseNumber(optarg, "--codec"); break;
        case kOptRate: o.rate = ParseNumber(optarg, "--rate"); break;
        case kOptBitRate: o.bitRate = ParseNumber(optarg, "--bitrate"); break;
        case kOptChannels: o.channels = ParseNumber(optarg, "--channels"); break;
        case kOptAuto: o.autoParams = true; break;
        case kOptVolume: o.volume = ParseNumber(optarg, "--volume"); break;
        case kOptNormalize:
            o.normalize = ParseTenths(optarg, "--normalize", kLoudnessTargetMin, kLoudnessTargetMax);
            break;
        case kOptTruePeak:
            o.truePeak = ParseTenths(optarg, "--true-peak", kTruePeakCeilingMin, kTruePeakCeilingMax);
            break;
        case kOptReplayGain: o.replayGain = true; break;
        case kOptAlbumGain: o.albumGain = true; break;
        case kOptMono: o.mono = ParseChoice(optarg, "--mono", {{"mix", 0}, {"left", 1}, {"right", 2}}); break;
        case kOptTags: o.tags = ParseChoice(optarg, "--tags", {{"none", 0}, {"custom", 1}, {"source", 2}}); break;
        case kOptTitle: o.title = optarg; break;
        case kOptArtist: o.artist = optarg; break;
        case kOptAlbum: o.album = optarg; break;
        case kOptYear: o.year = optarg; break;
        case kOptGenre: o.genre = optarg; break;
        case kOptComment: o.comment = optarg; break;
        case kOptComposer: o.composer = optarg; break;
        case kOptCopyright: o.copyright = optarg; break;
        case kOptTitleFromName: o.titleFromName = true; break;
        case kOptTrack: o.track = optarg; break;
        case kOptCover: o.cover = true; break;
        case kOptNoCover: o.cover = false; break;
        case kOptProbe: o.probe = true; break;
        case kOptListFormats: o.listFormats = true; break;
        case kOptYes: o.yes = true; break;
        case kOptNull: o.null = true; break;
        case 'h':
        // Thrown as an OptionId rather than returned, so main prints usage or version and exits 0
        // without running.
        case kOptHelp: throw kOptHelp;
        case kOptVersion: throw kOptVersion;
        // The offending argument is read from argv[optind - 1], the last one getopt_long consumed.
        case ':': throw UsageError{std::string("missing value for ") + argv[optind - 1]};
        default: throw UsageError{std::string("unknown option ") + argv[optind - 1]};
        }
    }
    // With GNU getopt_long permuting argv, the operands end up after optind, so files and options
    // may be mixed on the command line.
    for (int i = optind; i < argc; ++i)
        o.paths.push_back(argv[i]);
    // The checks run after every option is read, so their order on the command line does not
    // matter.
    if (o.beside && o.outputDir)
        throw UsageError{"--beside and --output-dir exclude each other"};
    if (o.volume && *o.volume < 0)
        throw UsageError{"--volume must not be negative"};
    if (o.normalize && o.replayGain)
        throw UsageError{"--normalize and --replaygain exclude each other"};
    if (o.normalize && o.volume)
        throw UsageError{"--normalize and --volume exclude each other"};
    // 0 stands for as the source; only 0, 1 and 2 are accepted.
    if (o.channels && (*o.channels < 0 || *o.channels > 2))
        throw UsageError{"--channels must be 0 (as the source), 1 or 2"};
    if (o.rate && *o.rate < 0)
        throw UsageError{"--rate must not be negative"};
    if (o.bitRate && *o.bitRate < 0)
        throw UsageError{"--bitrate must not be negative"};
    return o;
}

// Text that is entirely a base-10 number, "-1" included, is looked up as a format id; anything
// else, "12abc" too, is compared case-insensitively with each catalogue row's settings prefix.
// Returns nullptr when neither matches.
OutputFormatEntry* ResolveFormat(CEngine& engine, const std::string& text)
{
    char* end = nullptr;
    long id = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && !*end)
        return engine.FindFormat(static_cast<int32_t>(id));
    const std::string wanted = Lower(text);
    for (OutputFormatEntry& row : engine.Catalogue())
        if (Lower(row.SettingsPrefix()) == wanted)
            return &row;
    return nullptr;
}

// The command line's overrides, applied to the engine's in-memory options.
void ApplyOverrides(CEngine& engine, const Options& o)
{
    // All changes go to the engine's in-memory settings and catalogue rows; nothing in this
    // function saves them.
    Settings& s = engine.GetSettings();
    if (o.format) {
        OutputFormatEntry* row = ResolveFormat(engine, *o.format);
        if (!row)
            throw UsageError{"unknown format: " + *o.format + " (see --list-formats)"};
        s.OutputFormat = row->formatId;
    }
    // Probing needs no output format: a stored one that is unknown only
    // matters to a conversion.
    OutputFormatEntry* row = engine.SelectedFormat();
    if (!row && !o.probe)
        throw UsageError{"the stored output format is unknown; choose one with --format"};

    if (o.outputDir) {
        std::error_code ec;
        s.DestOutputFolderOpt = kDestCustomFolder;
        // Made absolute against the current directory when the run starts.
        s.DestSpecifiedFolder = std::filesystem::absolute(*o.outputDir, ec).string();
    }
    // Parse rejects --beside together with --output-dir, so these two never overwrite each other.
    if (o.beside)
        s.DestOutputFolderOpt = kDestBesideSource;
    if (o.keepTree)
        s.CreateDirs = 1;
    if (o.exists)
        s.TargetExistsOpt = *o.exists;
    // An explicit volume selects the volume mode unless --replaygain is also given, which sets its
    // own mode below; --volume with --normalize never reaches here.
    if (o.volume) {
        s.Volume = *o.volume;
        if (!o.replayGain)
            s.LoudnessMode = kLoudnessVolume;
    }
    if (o.normalize) {
        s.LoudnessMode = kLoudnessNormalize;
        s.LoudnessTarget = *o.normalize;
    }
    if (o.truePeak)
        s.TruePeakCeiling = *o.truePeak;
    // Applied after the volume step, so ReplayGain is the mode whenever it is asked for.
    if (o.replayGain)
        s.LoudnessMode = kLoudnessReplayGain;
    if (o.albumGain)
        s.LoudnessAlbum = 1;
    if (o.mono)
        s.MonoType = *o.mono;

    // True when any encoding option was given; without a selected row (probing with an unknown
    // stored format) they are dropped.
    const bool encoding = o.codec || o.rate || o.bitRate || o.channels || o.autoParams;
    if (encoding && row) {
        // Windows Media keeps its encoding choices in the global settings, not in the catalogue
        // row.
        if (row->writer == WriterKind::WindowsMedia) {
            if (o.codec)
                throw UsageError{"--codec does not apply to " + row->ShownName()};
            // The Windows Media options have no "as the source" value; --auto is that.
            if ((o.rate && *o.rate == 0) || (o.channels && *o.channels == 0))
                throw UsageError{"--rate 0 and --channels 0 do not apply to " + row->ShownName() + "; use --auto"};
            // Any explicit value turns auto off, and --auto, applied last, turns it back on:
            // --rate 32000 --auto stores 32000 but leaves auto on.
            if (o.rate || o.bitRate || o.channels)
                s.WMAAutoEncParam = 0;
            if (o.rate)
                s.WMASampleRate = *o.rate;
            if (o.bitRate)
                s.WMABitRate = *o.bitRate;
            if (o.channels)
                s.WMAChannels = *o.channels;
            if (o.autoParams)
                s.WMAAutoEncParam = 1;
        } else if (row->writer != WriterKind::Media) {
            throw UsageError{"encoding options do not apply to " + row->ShownName() + "; it uses its stored modes"};
        } else {
            if (o.codec) {
                // The codec must be one of the row's codecOptions; e.g. a number not in that list
                // is rejected before anything on the row changes.
                bool known = false;
                for (const CodecOption* option : row->codecOptions)
                    known = known || option->codec == *o.codec;
                if (!known)
                    throw UsageError{"codec " + std::to_string(*o.codec) + " is not offered for " + row->ShownName()};
                // Written into the catalogue row itself, in memory only.
                row->codec = *o.codec;
            }
            if (o.rate || o.bitRate || o.channels)
                row->autoParams = 0;
            if (o.rate)
                row->sampleRate = *o.rate;
            if (o.bitRate)
                row->bitRate = *o.bitRate;
            if (o.channels)
                row->channels = *o.channels;
            if (o.autoParams)
                row->autoParams = 1;
        }
    }

    ID3Settings& id3 = s.ID3;
    bool customTag = false;
    // Copies a given value into its tag field and marks the run as using custom tags; an absent
    // value leaves the stored field.
    auto setTag = [&customTag](std::string& field, const std::optional<std::string>& value) {
        if (value) {
            field = *value;
            customTag = true;
        }
    };
    setTag(id3.Title, o.title);
    setTag(id3.Artist, o.artist);
    setTag(id3.Album, o.album);
    setTag(id3.Year, o.year);
    setTag(id3.Genre, o.genre);
    setTag(id3.Comment, o.comment);
    setTag(id3.Composer, o.composer);
    setTag(id3.Copyright, o.copyright);
    // An explicit title turns title-from-file-name off; --title-from-name, checked next, turns it
    // back on when both are given.
    if (o.title)
        id3.TitleAsFileName = 0;
    if (o.cover)
        id3.CarryCover = *o.cover ? 1 : 0;
    if (o.titleFromName) {
        id3.TitleAsFileName = 1;
        customTag = true;
    }
    // none and sequence are words; anything else goes through ParseNumber as a custom track
    // number, so "0x10" is 16 and an unknown word such as "first" is a usage error.
    if (o.track) {
        customTag = true;
        const std::string t = Lower(*o.track);
        if (t == "none") {
            id3.TrackNumType = 0;
        } else if (t == "sequence") {
            id3.TrackNumType = 1;
        } else {
            id3.TrackNumType = 2;
            id3.CustomTrackNum = ParseNumber(o.track->c_str(), "--track");
        }
    }
    // --tags wins; otherwise any custom tag option selects 1, the value --tags custom stands for.
    if (o.tags)
        s.ID3TagType = *o.tags;
    else if (customTag)
        s.ID3TagType = 1;

    // A command-line run never opens the file manager.
    s.BrowseOutputFolder = 0;
}

// One field of a line on standard output. Escaped as ls --quoting-style=escape
// does, so that a name with a newline, tab or control byte stays one field of
// one line; with --null the field goes out as it is and ends with a NUL.
std::string Field(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The C control characters with a named escape use it; the other bytes below 0x20 and 0x7F
        // become a backslash and three octal digits.
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                // 0x1B gives \033: 27 >> 6 = 0, (27 >> 3) & 7 = 3, 27 & 7 = 3. Bytes from 0x80 up
                // go to the else branch, so UTF-8 names stay readable.
                const char octal[] = {'\\', char('0' + (u >> 6)), char('0' + ((u >> 3) & 7)), char('0' + (u & 7))};
                out.append(octal, sizeof octal);
            } else {
                out += c;
            }
        }
    }
    return out;
}

// With null each field goes out raw followed by a NUL and no newline; otherwise fields are
// escaped, joined by tabs and ended with a newline. fwrite with an explicit size writes the NUL
// bytes that a C-string call would stop at.
void PrintRecord(const std::vector<std::string>& fields, bool null)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (null) {
            line += fields[i];
            line += '\0';
        } else {
            line += (i ? "\t" : "") + Field(fields[i]);
        }
    }
    if (!null)
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// The status of a source that the add loop did not list, with the reason
// where the system gives one.
std::string NotAddedStatus(const std::string& path)
{
    // Once a cancel was requested every source not listed reports Cancelled rather than a load
    // error.
    if (g_cancelRequested)
        return kStatusCancelled;
    // A name that Utf8ToAnsi does not return unchanged is reported as not valid UTF-8.
    if (Utf8ToAnsi(path) != path)
        return "Failed to load (the file name is not valid UTF-8)";
    std::string reason = SourceAccessProblem(path);
    struct stat st {};
    // A path that stats fine but is a directory, device, FIFO or similar gets its own reason.
    if (reason.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        reason = "not a regular file";
    if (reason.empty() && SourceTypeFromPath(path) == kSourceCdAudio)
        reason = kCdaHint;
    // e.g. "Failed to load (not a regular file)", or plain "Failed to load" when no reason was
    // found.
    return reason.empty() ? "Failed to load" : "Failed to load (" + reason + ")";
}

// The line of a converted entry names its target; one that did not go where
// the run puts targets (the Documents folder took it when the folder asked
// for could not) shows the whole path, so a script finds it.
std::string ConvertedStatus(const Settings& s, const FileEntry& e, const std::string& status)
{
    // Only a status that is exactly the target's file name is rewritten; error texts and an empty
    // target pass through.
    const std::string& target = e.destinationPath;
    if (target.empty() || status != FileNameOf(target))
        return status;
    bool asked;
    // With a custom folder the target counts as where it was asked for when it starts with the
    // folder plus '/', the slash keeping "/out" from matching "/output/a.mp3".
    if (s.DestOutputFolderOpt == kDestCustomFolder) {
        std::string folder = s.DestSpecifiedFolder;
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        asked = !folder.empty() && target.compare(0, folder.size(), folder) == 0;
    } else {
        // Every other folder option is judged by the target sitting in the same folder as its
        // source.
        asked = std::filesystem::path(target).parent_path() == std::filesystem::path(e.sourcePath).parent_path();
    }
    return asked ? status : target;
}

// Tab-separated lines of id, lowercased settings key, shown name and extension, printed without
// Field escaping.
void ListFormats(CEngine& engine)
{
    for (const OutputFormatEntry& row : engine.Catalogue())
        std::printf("%d\t%s\t%s\t%s\n", row.formatId, Lower(row.SettingsPrefix()).c_str(), row.ShownName().c_str(),
                    row.extension);
}

int Run(const Options& o)
{
    // Progress is drawn only when stderr is a terminal, so redirected logs get no escape
    // sequences.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    CCliHost host(o.yes, terminal);
    CIniSettingsStore store;
    CEngine engine(host, store);
    // Stored settings load first; ApplyOverrides then changes them for this run.
    engine.LoadSettings();
    if (const std::string notice = store.LoadNotice(); !notice.empty())
        std::fprintf(stderr, "transonia-cli: %s\n", notice.c_str());

    // --list-formats needs no files and skips the overrides.
    if (o.listFormats) {
        ListFormats(engine);
        return 0;
    }
    if (o.paths.empty())
        throw UsageError{"no files given"};
    // Overrides go in before any file is added, and a bad one ends the run as a usage error.
    ApplyOverrides(engine, o);

    // Files named on the command line are taken as they are (like Add
    // Files); folders are searched with the hidden-file and extension filters
    // (like Add Folder).
    std::vector<std::string> paths;
    for (const std::string& given : o.paths) {
        std::error_code ec;
        // Folders are expanded by CollectFolder; a file path is made absolute and normalised, so
        // "a/../b.wav" becomes b.wav in the current directory.
        if (std::filesystem::is_directory(given, ec))
            engine.CollectFolder(paths, std::filesystem::absolute(given, ec).string());
        else
            paths.push_back(std::filesystem::absolute(given, ec).lexically_normal().string());
    }
    // Installed only now, so a signal during settings loading still ends the program the default
    // way.
    InstallCancelHandler();
    engine.AddFiles(paths, nullptr);
    const auto& rows = host.Rows();
    // Every source handed to the add loop gets one line, in its order (a
    // source named twice is one source), whether it was added or not.
    std::vector<std::string> sources;
    {
        // Duplicates are detected by PathIndexKey, and the first occurrence keeps its place.
        std::set<std::string> seen;
        for (const std::string& p : paths)
            if (seen.insert(PathIndexKey(p)).second)
                sources.push_back(p);
    }
    // Maps each entry to its row number, which is also its index in the host's rows.
    std::map<const FileEntry*, size_t> rowOf;
    for (size_t i = 0; i < rows.size(); ++i)
        rowOf[rows[i].entry] = i;
    // Every distinct source got a row and nothing was cancelled.
    const bool allAdded = rows.size() == sources.size() && !g_cancelRequested;

    // Probing prints the four columns, or the not-added status, and stops before any conversion.
    if (o.probe) {
        for (const std::string& source : sources) {
            const FileEntry* e = engine.FindEntry(source);
            if (e)
                PrintRecord({e->sourcePath, DurationText(e->duration), BitRateText(e->bitRate),
                             FrequencyText(e->sampleRate), ChannelsText(e->channels)},
                            o.null);
            else
                PrintRecord({source, NotAddedStatus(source)}, o.null);
        }
        std::fflush(stdout);
        return allAdded ? 0 : 1;
    }
    // Nothing was listed, so each source is reported as not added and the exit status is 1.
    if (rows.empty()) {
        for (const std::string& source : sources)
            PrintRecord({source, NotAddedStatus(source)}, o.null);
        std::fflush(stdout);
        return 1;
    }

    std::vector<FileEntry*> entries;
    std::vector<int32_t> indices;
    // All rows are converted; the indices 0..n-1 are the row numbers InsertRow returned.
    for (size_t i = 0; i < rows.size(); ++i) {
        entries.push_back(rows[i].entry);
        indices.push_back(static_cast<int32_t>(i));
    }
    if (o.merge) {
        std::error_code ec;
        // Made absolute and normalised; a name without an extension gets the selected format's, so
        // "out" becomes "out.mp3" when the extension is mp3.
        std::string target = std::filesystem::absolute(*o.merge, ec).lexically_normal().string();
        const std::string ext = engine.SelectedFormat()->extension;
        // The save dialog's default suffix.
        if (std::filesystem::path(target).extension().empty())
            target += "." + ext;
        // An existing merge target is replaced only with --yes; otherwise the run stops here with
        // status 1 before converting anything.
        if (std::filesystem::exists(target, ec) && !o.yes) {
            host.ShowMessage(target + " already exists. Give --yes to replace it.", MessageIcon::Exclamation);
            return 1;
        }
        // The host returns this path when the engine asks for the merge target.
        host.SetMergeTarget(target);
        engine.RunMerge(entries, indices);
    } else {
        engine.RunBatch(entries, indices);
    }

    bool allConverted = true;
    // An entry counts as converted when the engine gave it a destination path.
    for (const auto& row : rows)
        allConverted = allConverted && !row.entry->destinationPath.empty();
    for (const std::string& source : sources) {
        const FileEntry* e = engine.FindEntry(source);
        // Starts as the not-added status and is replaced when the source has an entry.
        std::string status = NotAddedStatus(source);
        if (e)
            status = o.merge ? rows[rowOf[e]].status : ConvertedStatus(engine.GetSettings(), *e, rows[rowOf[e]].status);
        PrintRecord({source, status}, o.null);
    }
    std::fflush(stdout);
    // 0 only when every source was added and converted and no cancel came.
    return allAdded && allConverted && !g_cancelRequested ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        // Parse runs first, so with no arguments it finds nothing to reject and the usage text
        // below is printed with status 0.
        Options options = Parse(argc, argv);
        if (argc == 1) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // The libraries start only after parsing, so help, version and usage errors run without
        // them.
        StartMediaLibrary();
        // The playback library lives for the whole run, as in the window.
        switch (StartBass(ExecutableFolder())) {
        case BassStartup::Ready:
            break;
        case BassStartup::WrongVersion:
            return 1;
        case BassStartup::InitFailed:
            std::fprintf(stderr, "transonia-cli: %s\n", kBassInitFailedText);
            return 1;
        }
        const int status = Run(options);
        ReleaseBass();
        return status;
    } catch (OptionId id) {
        if (id == kOptVersion)
            std::printf("transonia-cli " TRANSONIA_VERSION " (Transonia " TRANSONIA_VERSION_TEXT ")\n");
        else
            std::fputs(kUsage, stdout);
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "transonia-cli: %s\n", e.text.c_str());
        std::fprintf(stderr, "Try 'transonia-cli --help' for more information.\n");
        return 2;
    }
}
