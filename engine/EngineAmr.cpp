// The AMR parts of the engine: the writer of the AMR (5500) and AWB (5600)
// rows with its band, DTX and mode record.

#include "engine/Engine.h"

std::unique_ptr<CAudioWriter> CEngine::CreateAmrWriter(int32_t)
{
    // No AMR writer is built in yet: the entry fails as "Conversion Failure".
    return nullptr;
}
