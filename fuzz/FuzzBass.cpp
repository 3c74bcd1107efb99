/*
 * Runs one fuzz input through the BASS reader under a chosen extension, after starting the library
 * once per process.
 */
#include "fuzz/FuzzBass.h"

#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "readers/BassReader.h"

namespace fuzzsupport {

void RunBassReader(const uint8_t* data, size_t size, const char* extension, int maxBlocks)
{
    // If the library does not start, the process aborts, since every input would otherwise be
    // skipped.
    static const bool started = [] {
        if (StartBass("") != BassStartup::Ready)
            std::abort();
        return true;
    }();
    (void)started;
    CBassReader reader;
    if (reader.Open(WriteScratch(data, size, extension), 44100)) {
        TagSet tags;
        reader.GetTags(tags);
        ReadBlocks(reader, maxBlocks, true);
    }
    // Close is called whether or not Open succeeded.
    reader.Close();
}

}  // namespace fuzzsupport
