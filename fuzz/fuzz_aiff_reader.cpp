// The AIFF reader through its contract: Open on the input as a file, the
// tags, then Read to the end. AIFF and AIFF-C, every compression type the
// reader decodes, and the "ID3 " chunk, which the reader copies into a
// temporary file of its own: the harness gives the process a private
// temporary folder and checks that it is empty again after every input.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "readers/AiffReader.h"

namespace {

struct PrivateTemp {
    std::string path;
    PrivateTemp()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/transonia-fuzz-aiff-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~PrivateTemp() { ::rmdir(path.c_str()); }

    // Aborts when anything was left behind.
    void ExpectEmpty() const
    {
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            std::abort();
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                std::fprintf(stderr, "left behind in %s: %s\n", path.c_str(), name.c_str());
                std::abort();
            }
        }
        ::closedir(dir);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PrivateTemp temp;
    // One reader for the whole run, as the program keeps one per reader kind.
    static CAiffReader reader;
    const std::string& path = fuzzsupport::WriteScratch(data, size, ".aif");
    if (reader.Open(path, 0)) {
        if (reader.GetSampleRate() < 1 || reader.GetChannels() < 1 || reader.GetOutputChannels() < 1 ||
            reader.GetOutputChannels() > 2)
            std::abort();
        TagSet tags;
        reader.GetTags(tags);
        static int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
        for (int block = 0; block < 10000; ++block) {
            const int32_t frames = reader.Read(left, reader.GetOutputChannels() == 2 ? right : nullptr);
            if (frames > kMaxBlockFrames)
                std::abort();
            if (frames <= 0)
                break;
        }
        if (reader.GetPosition() > reader.GetTotal())
            std::abort();
    } else if (reader.LastRefusal() == CAiffReader::Refusal::None) {
        std::abort();  // a refusal always says why
    }
    reader.Close();
    temp.ExpectEmpty();
    return 0;
}
