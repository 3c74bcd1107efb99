// The media-library reader fed through a file: open, tags, and the first
// blocks of audio.
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz/FuzzSupport.h"
#include "readers/MediaReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    CMediaReader reader;
    if (reader.Open(fuzzsupport::WriteScratch(data, size, ".bin"), 0)) {
        TagSet tags;
        reader.GetTags(tags);
        fuzzsupport::ReadBlocks(reader, 64, false);
    }
    reader.Close();
    return 0;
}
