#pragma once

#include <cstdint>
#include <string>

// Target writer contract. Parameters are remembered until Open; Write takes
// planar signed 16-bit samples at the rate and channel count given before Open
// (right is null for one channel). Close is called exactly once after a
// successful Open; a writer whose Open failed is destroyed without Close.
//
// Write returns non-zero when the frames were encoded and stored, 0 when
// they could not be (for example the disk is full); the engine fails the
// entry on 0.
class CAudioWriter {
public:
    CAudioWriter() = default;
    CAudioWriter(const CAudioWriter&) = delete;
    CAudioWriter& operator=(const CAudioWriter&) = delete;

    virtual ~CAudioWriter() = default;
    virtual void SetTags(const std::string& title, const std::string& artist, const std::string& album,
                         const std::string& genre, const std::string& year, const std::string& comment,
                         const std::string& composer, const std::string& copyright, int32_t track);
    virtual void SetOutputPath(const std::string& path) = 0;
    virtual void SetSampleRate(int32_t rate);
    virtual void SetChannels(int32_t count);
    virtual void SetBitRate(int32_t bitsPerSecond);
    // record points to the writer's own parameter record (container and codec,
    // AMR band/DTX/mode, or a Windows Media audio format).
    virtual void SetCodecParams(const void* record);
    virtual int32_t Open() = 0;
    virtual int32_t Write(const int16_t* left, const int16_t* right, int32_t frames) = 0;
    virtual void Close() = 0;

protected:
    // Close of a target that could not be finished (a full disk): the file
    // is removed so that nothing incomplete looks like a finished target.
    static void RemoveIncompleteTarget(const std::string& path);
};
