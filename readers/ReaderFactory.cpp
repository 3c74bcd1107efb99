#include "readers/ReaderFactory.h"

#include <sys/stat.h>

#include "engine/Config.h"
#include "engine/Desktop.h"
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

std::unique_ptr<CAudioReader> CreateReader(ReaderContext& context, const std::string& path, int32_t sourceType,
                                           int32_t preferredRate, bool converting, int32_t* audioAnswer)
{
    // Only a regular file is a source: a reader would wait for ever on a pipe
    // that nobody writes, and a device never ends. Such a path has no audio,
    // as a path where nothing is.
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
