// The Windows Media parts of the engine: the runtime hooks of the reader
// factory and the writer set-up of WMA, WMV and ASF targets.

#include "engine/Engine.h"
#include "readers/WmaReader.h"
#include "writers/WmaWriter.h"

void CEngine::SetUpWindowsMediaHooks()
{
    m_readers.LoadWmRuntime = [] { return LoadWmRuntime() != 0; };
    // Once loaded, the runtime's formats are listed for the writers and the
    // options page.
    m_readers.OnWmRuntimeLoaded = [this] { BuildWmaFormatList(m_wmaFormats); };
}

std::unique_ptr<CAudioWriter> CEngine::CreateWindowsMediaWriter(const OutputFormatEntry&, int32_t sourceRate,
                                                                int32_t sourceChannels, bool& pick)
{
    const WmaRequest request = ResolveWmaRequest(m_settings, sourceRate, sourceChannels);
    pick = !m_settings.WMAAutoEncParam && sourceChannels > request.channels && m_settings.MonoType > 0;
    const WmaFormat* format = FindWmaFormat(m_wmaFormats, request.sampleRate, request.bitRate, request.channels);
    if (!format)
        return nullptr;
    // The writer gets the source's own rate (after a pick, one channel) and
    // converts inside the runtime.
    const int32_t channels = pick ? 1 : sourceChannels;
    const int32_t writerChannels = channels < request.channels ? 2 : channels;
    auto writer = std::make_unique<CWmaWriter>();
    writer->SetSampleRate(sourceRate);
    writer->SetChannels(writerChannels);
    writer->SetBitRate(static_cast<int32_t>(format->bitRate));
    writer->SetCodecParams(&format->mediaType);
    return writer;
}
