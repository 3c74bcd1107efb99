#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioReader.h"
#include "wmrt/WmRuntime.h"

// Loads the Windows Media runtime on first use; it then stays loaded for the
// program's life. Non-zero when the runtime is usable.
int32_t LoadWmRuntime();
// True once LoadWmRuntime has succeeded.
bool IsWmRuntimeLoaded();
// The loaded runtime's entry points; null while it is not loaded.
const wmrt::RuntimeEntryPoints* WmRuntime();
// For tests: how LoadWmRuntime finds the runtime (null = the real one). Also
// forgets a runtime loaded before, so the next LoadWmRuntime asks again.
void SetWmRuntimeLoaderForTesting(bool (*loader)(wmrt::RuntimeEntryPoints*));

// Windows Media source reader (".wma", ".wmv", ".asf", ...): decodes the
// first audio stream through the runtime's synchronous reader and reads the
// file's attributes as tags. Progress unit: 100-ns units of presentation time
// (total = the "Duration" attribute).
class CWmaReader : public CAudioReader {
public:
    static constexpr size_t kInitialBufferSize = 102400;

    CWmaReader();
    ~CWmaReader() override;

    void Close() override;
    int32_t Open(const std::string& path, int32_t preferredRate) override;
    int32_t Read(int16_t* left, int16_t* right) override;
    int32_t HasAudio() override;
    int32_t GetTags(TagSet& tags) override;

    // Size of the sample buffer that holds a sample of length bytes when the
    // current one is too small: length + length / 8, rounded down to a
    // multiple of 4, plus 4.
    static size_t GrownBufferSize(size_t length);
    size_t SampleBufferSize() const { return m_buffer.size(); }

private:
    int32_t OpenStreams(const std::string& path);
    int32_t ReadAttributes();
    // 0 = present and read, 1 = not present, -1 = an error.
    int ReadAttribute(const char* name, wmrt::AttrType* type, std::vector<uint8_t>* value);
    int ReadText(const char* name, std::string* text);
    int32_t Deliver(int16_t* left, int16_t* right, int32_t delivered);

    std::unique_ptr<wmrt::ISyncReader> m_reader;
    bool m_opened = false;
    uint16_t m_streamNumber = 0;
    std::vector<uint8_t> m_buffer;
    size_t m_readIndex = 0;       // byte offset of the next buffered frame
    int32_t m_bufferedFrames = 0;  // frames in the buffer not yet delivered

    std::string m_title, m_artist, m_comment, m_album, m_genre, m_year, m_copyright, m_composer;
    int32_t m_trackNumber = 0;
};
