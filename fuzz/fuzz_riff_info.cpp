// RIFF WAVE "LIST"/"INFO" and "DISP" tag reading from a file.
#include "fuzz/FuzzSupport.h"
#include "readers/RiffInfoTags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TagSet tags;
    ReadRiffInfoTags(fuzzsupport::WriteScratch(data, size, ".wav"), tags);
    return 0;
}
