// The Windows Media parts of the engine: the runtime hooks of the reader
// factory and the writer set-up of WMA, WMV and ASF targets.

#include "engine/Engine.h"

void CEngine::SetUpWindowsMediaHooks()
{
    // Without a runtime layer there is nothing to load: LoadWmRuntime stays
    // empty, so Windows Media sources go to the generic reader and WMA, WMV
    // and ASF runs end after the download question.
}

std::unique_ptr<CAudioWriter> CEngine::CreateWindowsMediaWriter(const OutputFormatEntry&, int32_t, int32_t, bool& pick,
                                                                int32_t& writerChannels)
{
    pick = false;
    writerChannels = 0;
    return nullptr;
}
