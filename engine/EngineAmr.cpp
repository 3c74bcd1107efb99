// The AMR parts of the engine: the writer of the AMR (5500) and AWB (5600)
// rows with its band, DTX and mode record.

#include "engine/Engine.h"
#include "writers/AmrWriter.h"

std::unique_ptr<CAudioWriter> CEngine::CreateAmrWriter(int32_t formatId)
{
    auto writer = std::make_unique<CAmrWriter>();
    const AmrWriterParams params = AmrParamsFromSettings(m_settings, formatId == 5600);
    writer->SetCodecParams(&params);
    return writer;
}
