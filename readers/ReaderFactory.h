#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/AudioReader.h"

class IDesktop;

// Main-window state the factory reads and writes. The window (or the
// command-line front end, or a test) owns one and passes it to every call.
struct ReaderContext {
    // Where the Windows Media question and the download offer go; none = the
    // question is answered No.
    IDesktop* desktop = nullptr;
    // Set when the last first try was a dedicated (or BASS) reader, cleared
    // when the generic reader was built. On entry, when set, the dedicated
    // tries are skipped: the batch run's second attempt relies on that.
    int32_t DedicatedReaderUsed = 0;
    // Detail for "Conversion Failure", set when a conversion finds no reader.
    std::string FailureHint;
    // The Windows Media runtime: whether it is loaded, how to load it (true
    // on success; none = cannot be loaded), and what to do once it was loaded
    // here (build the Windows Media format list).
    bool WmRuntimeLoaded = false;
    std::function<bool()> LoadWmRuntime;
    std::function<void()> OnWmRuntimeLoaded;
};

// Why a source cannot be opened for reading at all, in the system's words
// ("No such file or directory" for a file deleted after it was listed,
// "Permission denied", "File name too long"); "" when it can be opened or is
// not a regular file (no reader takes that; it has no audio).
std::string SourceAccessProblem(const std::string& path);

using ReaderMaker = std::unique_ptr<CAudioReader> (*)();

template <class Reader>
std::unique_ptr<CAudioReader> MakeReader()
{
    return std::make_unique<Reader>();
}

// One line of the try plan: the dedicated reader of a SourceType, the
// optional second try, and whether the first try needs the Windows Media
// runtime.
struct ReaderPlanEntry {
    int32_t sourceType;
    ReaderMaker first;
    ReaderMaker second;
    bool needsWmRuntime;
};

// The plan, ended by an entry whose first maker is null. Types without a line
// go to the generic reader only.
extern const ReaderPlanEntry kReaderPlan[];
const ReaderPlanEntry* FindReaderPlan(int32_t sourceType);

inline constexpr const char* kWmRuntimeQuestion =
    "Dear user, WMA file requires Windows Media Format 9 Series Runtime.\n"
    "Unfortunately, the component isn't available on your computer.\n\n"
    "Do you want to download and install it now?";
inline constexpr const char* kFailureHintPrefix = "To get help, please forward the failure file to ";
inline constexpr const char* kCdaHint =
    "IMPORTANT: please DO NOT add CDA file from hard drive, but add CDA file from CD drive.";

// Builds and opens the reader for one file: the dedicated reader of its
// type, then its second try, then the generic reader (CMediaReader when
// converting, CMediaProbeReader when only probing for the list). Returns an
// opened reader owned by the caller, or none. audioAnswer (may be null)
// receives HasAudio of a failed first or generic try, so the caller can tell
// "No audio in the file" from a failure.
std::unique_ptr<CAudioReader> CreateReader(ReaderContext& context, const std::string& path, int32_t sourceType,
                                           int32_t preferredRate, bool converting, int32_t* audioAnswer);
