// The Windows Media runtime hooks of the reader factory; the writer set-up
// of WMA, WMV and ASF targets is the job's (engine/ConversionJob.cpp).

#include "engine/Engine.h"
#include "readers/WmaReader.h"

void CEngine::SetUpWindowsMediaHooks()
{
    m_readers.LoadWmRuntime = [] { return LoadWmRuntime() != 0; };
    // Once loaded, the runtime's formats are listed for the writers and the
    // options page.
    m_readers.OnWmRuntimeLoaded = [this] { BuildWmaFormatList(m_wmaFormats); };
}
