#include "readers/ReaderFactory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/Config.h"
#include "common/Desktop.h"
#include "common/SystemError.h"
#include "readers/AiffReader.h"
#include "readers/AmrReader.h"
#include "readers/AuReader.h"
#include "readers/BassReader.h"
#include "readers/MediaReader.h"
#include "readers/OggReader.h"
#include "readers/SourceType.h"
#include "readers/WmaReader.h"

// One line per dedicated reader. A SourceType without a line here is decoded
// by the generic media-library reader alone.
const ReaderPlanEntry kReaderPlan[] = {
    {kSourceMp3, &MakeReader<CBassReader>, nullptr, false},
    {kSourceWave, &MakeReader<CBassReader>, nullptr, false},
    {kSourceTracker, &MakeReader<CBassReader>, nullptr, false},
    {kSourceMidi, &MakeReader<CBassReader>, nullptr, false},
    {kSourceCdAudio, &MakeReader<CBassReader>, nullptr, false},
    {kSourceFlac, &MakeReader<CBassReader>, nullptr, false},
    {kSourceWavPack, &MakeReader<CBassReader>, nullptr, false},
    {kSourceAdx, &MakeReader<CBassReader>, nullptr, false},
    {kSourceOgg, &MakeReader<COggReader>, &MakeReader<CBassReader>, false},
    {kSourceAu, &MakeReader<CAuReader>, nullptr, false},
    {kSourceAiff, &MakeReader<CAiffReader>, &MakeReader<CBassReader>, false},
    {kSourceAmr, &MakeReader<CAmrReader>, nullptr, false},
    {kSourceAac, &MakeReader<CBassReader>, nullptr, false},
    {kSourceMp4, &MakeReader<CBassReader>, nullptr, false},
    {kSourceWindowsMedia, &MakeReader<CWmaReader>, nullptr, true},
    {0, nullptr, nullptr, false},
};

const ReaderPlanEntry* FindReaderPlan(int32_t sourceType)
{
    for (const ReaderPlanEntry* e = kReaderPlan; e->first; ++e) {
        if (e->sourceType == sourceType)
            return e;
    }
    return nullptr;
}

namespace {

// The Windows Media runtime is loaded on first need; when it cannot be, the
// user is offered its download. Whatever the answer, the file then goes to
// the generic reader, since the runtime is still missing.
bool EnsureWmRuntime(ReaderContext& context)
{
    if (context.WmRuntimeLoaded)
        return true;
    if (context.LoadWmRuntime && context.LoadWmRuntime()) {
        context.WmRuntimeLoaded = true;
        if (context.OnWmRuntimeLoaded)
            context.OnWmRuntimeLoaded();
        return true;
    }
    if (context.desktop && context.desktop->AskYesNo(kWmRuntimeQuestion))
        context.desktop->OpenUrl(config::kWmRuntimeDownload);
    return context.WmRuntimeLoaded;
}

std::unique_ptr<CAudioReader> TryOpen(std::unique_ptr<CAudioReader> reader, const std::string& path,
                                      int32_t preferredRate, int32_t* audioAnswer)
{
    if (!reader)
        return nullptr;
    if (reader->Open(path, preferredRate))
        return reader;
    if (audioAnswer)
        *audioAnswer = reader->HasAudio();
    return nullptr;
}

}  // namespace

std::string SourceAccessProblem(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return SystemErrorText(errno);
    if (!S_ISREG(st.st_mode))
        return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return SystemErrorText(errno);
    ::close(fd);
    return {};
}

std::unique_ptr<CAudioReader> CreateReader(ReaderContext& context, const std::string& path, int32_t sourceType,
                                           int32_t preferredRate, bool converting, int32_t* audioAnswer)
{
    // A source that cannot be opened at all (deleted after it was listed,
    // unreadable) fails with the system's reason, not as a file without audio.
    if (std::string problem = SourceAccessProblem(path); !problem.empty()) {
        context.FailureHint = std::move(problem);
        return nullptr;
    }
    // Only a regular file is a source: a reader would wait for ever on a pipe
    // that nobody writes, and a device never ends. Such a path has no audio.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (audioAnswer)
            *audioAnswer = 0;
        return nullptr;
    }
    if (!context.DedicatedReaderUsed) {
        const ReaderPlanEntry* plan = FindReaderPlan(sourceType);
        if (plan && (!plan->needsWmRuntime || EnsureWmRuntime(context))) {
            context.DedicatedReaderUsed = 1;
            if (auto reader = TryOpen(plan->first(), path, preferredRate, audioAnswer))
                return reader;
            if (plan->second) {
                // A failed second try leaves the audio answer as the first try set it.
                if (auto reader = TryOpen(plan->second(), path, preferredRate, nullptr))
                    return reader;
            }
        }
    }

    std::unique_ptr<CAudioReader> generic;
    if (converting)
        generic = std::make_unique<CMediaReader>();
    else
        generic = std::make_unique<CMediaProbeReader>();
    context.DedicatedReaderUsed = 0;
    if (auto reader = TryOpen(std::move(generic), path, preferredRate, audioAnswer))
        return reader;

    if (converting)
        context.FailureHint = std::string(kFailureHintPrefix) + config::kSupportAddress;
    return nullptr;
}
