#include "common/MediaLibrary.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

void StartMediaLibrary()
{
    // Formats and codecs register themselves (FFmpeg 4 and later).
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxMediaAllocation);
}
