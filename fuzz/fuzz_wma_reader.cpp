// The Windows Media reader over the runtime's synchronous reader
// (wmrt/SyncReader.cpp): stream selection, the attributes read as tags
// (the runtime's text decoding), and the first blocks of audio.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "readers/WmaReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = [] {
        if (!LoadWmRuntime())
            std::abort();
        return true;
    }();
    (void)loaded;
    CWmaReader reader;
    if (reader.Open(fuzzsupport::WriteScratch(data, size, ".wma"), 0)) {
        TagSet tags;
        reader.GetTags(tags);
        reader.HasAudio();
        fuzzsupport::ReadBlocks(reader, 64, false);
    }
    reader.Close();
    return 0;
}
