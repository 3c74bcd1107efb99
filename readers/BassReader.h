#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bass/Bass.h"
#include "audio/AudioReader.h"

// Sources decoded by the playback-library layer: MP3, WAVE, FLAC, WavPack,
// ADX, AAC and MP4 audio as streams, tracker modules, and MIDI rendered with
// the default sound font at the preferred rate. Progress is counted in bytes
// of decoded PCM; the length is exact, so MIDI and modules (which the engine
// stops at their length) end where they should.
class CBassReader : public CAudioReader {
public:
    // What the open channel is.
    enum Kind : int32_t { kStream = 0, kMp3Stream = 1, kTrackerModule = 2, kMidiStream = 3 };

    CBassReader() = default;
    ~CBassReader() override;

    void Close() override;
    int32_t Open(const std::string& path, int32_t preferredRate) override;
    int32_t Read(int16_t* left, int16_t* right) override;
    int64_t GetPosition() override;
    int32_t GetTags(TagSet& tags) override;

    int32_t GetKind() const { return m_kind; }

    // The field order of the tag text, one field per line, the copyright
    // taking the rest.
    static constexpr const char* kTagFormat = "%TRCK\n%TITL\n%ARTI\n%ALBM\n%GNRE\n%YEAR\n%CMNT\n%COMP\n%COPY";
    // Fills tags from a tag text as TAGS_Read returns it: fields are set
    // only when the line feed that ends them is there; the rest stay as they are.
    static void SplitTagText(const std::string& text, TagSet& tags);

private:
    int32_t Read8(int16_t* left, int16_t* right);
    int32_t Read16(int16_t* left, int16_t* right);

    BassHandle m_channel = 0;
    int32_t m_kind = kStream;
    bool m_eightBit = false;
    std::vector<uint8_t> m_buffer;  // output channels x bytes per delivered sample x 1152
    std::string m_path;
};

// The program's start-up and shutdown of the playback library.
enum class BassStartup {
    Ready,
    WrongVersion,  // not 2.4: the program ends without a message
    InitFailed,    // the program shows kBassInitFailedText and ends
};
inline constexpr const char* kBassInitFailedText = "Failed to initialize the software (0x0002020).";

// Checks the version, turns off playback updates, initialises without an
// output device at 44100 Hz and loads the six add-ons from programFolder.
BassStartup StartBass(const std::string& programFolder);
// Frees the library, then every add-on.
void ReleaseBass();

// One attempt to make "ct4mgm.sf2" the default font of every MIDI stream: the
// copy in programFolder, else the one in the installed data folder. Returns
// the result of setting the font (0 = no font; MIDI entries then fail).
int32_t InstallMidiSoundFont(const std::string& programFolder);
// Where InstallMidiSoundFont finds the font; "" when neither copy exists.
std::string FindSoundFont(const std::string& programFolder);
