// The Ogg Vorbis reader (libvorbisfile): open, comments, the first blocks
// with the channel folds.
#include "fuzz/FuzzSupport.h"
#include "readers/OggReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    COggReader reader;
    if (reader.Open(fuzzsupport::WriteScratch(data, size, ".ogg"), 0)) {
        TagSet tags;
        reader.GetTags(tags);
        fuzzsupport::ReadBlocks(reader, 64, false);
    }
    reader.Close();
    return 0;
}
