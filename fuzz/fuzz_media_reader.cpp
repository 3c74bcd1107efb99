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
        static int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
        for (int block = 0; block < 64; ++block) {
            const int32_t frames = reader.Read(left, reader.GetOutputChannels() == 2 ? right : nullptr);
            if (frames > kMaxBlockFrames)
                std::abort();
            if (frames <= 0)
                break;
        }
    }
    reader.Close();
    return 0;
}
