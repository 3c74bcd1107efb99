// The AU reader through its contract: Open on the input as a file, then
// Read to the end.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "readers/AuReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One reader for the whole run, as the program keeps one (and its 8 MiB
    // work buffer) per reader object across files.
    static CAuReader reader;
    const std::string& path = fuzzsupport::WriteScratch(data, size, ".au");
    reader.SetG72xRules(size % 2 ? G72xRules::Ffmpeg : G72xRules::Standard);
    if (reader.Open(path, 0)) {
        if (reader.GetSampleRate() < 1000 || reader.GetSampleRate() > 100000 || reader.GetChannels() < 1 ||
            reader.GetOutputChannels() < 1 || reader.GetOutputChannels() > 2)
            std::abort();
        fuzzsupport::ReadBlocks(reader, 10000, true);
    }
    reader.Close();
    return 0;
}
