// The media-library reader fed through a file: open, tags, and the first
// blocks of audio.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "readers/MediaReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMediaReader reader;
    if (reader.Open(fuzzsupport::WriteScratch(data, size, ".bin"), 0)) {
        TagSet tags;
        reader.GetTags(tags);
        fuzzsupport::ReadBlocks(reader, 64, false);
    }
    reader.Close();
    return 0;
}
