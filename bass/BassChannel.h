#pragma once

// Inside the playback-library layer: one decoding channel per handle.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bass {

class CChannel {
public:
    virtual ~CChannel() = default;
    // Renders up to frames interleaved frames into buffer; returns frames
    // delivered, 0 at the end. Never asked for more than the length allows.
    virtual int64_t Render(uint8_t* buffer, int64_t frames) = 0;

    uint32_t kind = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t bytesPerSample = 2;
    int64_t lengthFrames = 0;     // exact
    int64_t positionFrames = 0;   // delivered so far
    int64_t fileSize = -1;        // -1 = unknown
    std::string path;
    // Tag fields the decoder reports itself, by property name ("TITLE"); when
    // set, they are the channel's tags instead of what a tag parser finds in
    // the file (a tracker module's layout is not told by its file name).
    std::map<std::string, std::string> ownTags;
    bool hasOwnTags = false;

    uint32_t FrameBytes() const { return channels * bytesPerSample; }
};

// Each returns none when the file is not of its kind or cannot be decoded.
std::unique_ptr<CChannel> OpenStreamChannel(const std::string& path);
std::unique_ptr<CChannel> OpenMusicChannel(const std::string& path, uint32_t rate, bool ramping);
std::unique_ptr<CChannel> OpenMidiChannel(const std::string& path, uint32_t rate, const std::vector<std::string>& fonts);

// Whether path holds a SoundFont 2 bank ("RIFF" ... "sfbk").
bool IsSoundFont(const std::string& path);

// The tag text of a file for a format text (see TAGS_Read). With own set,
// the fields come from it instead of the file.
std::string ReadTagText(const std::string& path, const char* format,
                        const std::map<std::string, std::string>* own = nullptr);

// Whole file into memory; false when it cannot be read or exceeds limit bytes.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, size_t limit);

}  // namespace bass
