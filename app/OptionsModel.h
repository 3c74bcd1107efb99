#pragma once

// The rules of the options pages that need no widget: what the drop-down
// lists hold and which item they preselect, the mappings between stored
// values and radio indexes, and the clean-up of the extension filter text.
// The pages in this folder put these lists into their controls, so the
// rules can be checked without a window.

#include <string>
#include <vector>

namespace options {

// One item of an unsorted drop-down list: its text and the integer it carries.
struct ListItem {
    std::string text;
    int value = 0;
};

// A list's items and the index of the selected one (-1: nothing selected).
struct ListModel {
    std::vector<ListItem> items;
    int selected = -1;

    // Index of the first item carrying value, -1 when there is none.
    int IndexOfValue(int value) const;
    // Value of the selected item, or fallback when nothing is selected.
    int SelectedValue(int fallback) const;
};

// What the Audio Options page needs of one codec option of a catalogue row.
struct CodecChoice {
    int codec = 0;
    std::string name;
    std::vector<int> sampleRates;
    bool hasBitRates = false;
    std::vector<int> bitRates;
    int channelMask = 0;  // bit 0: mono allowed, bit 1: stereo allowed
};

// The three dependent lists of the Audio Options page for one codec option.
struct AudioLists {
    ListModel sampleRates;
    ListModel bitRates;
    ListModel channels;
    bool hasSampleRateList = false;
    bool hasBitRateList = false;
};

// "%d bit" below 1000, "%d kbps" for whole kilobits, "%.2f kbps" otherwise.
std::string BitRateText(int value);

// The codec list: one item per option in the row's order; the stored codec is
// selected, else the first item.
ListModel BuildCodecList(const std::vector<CodecChoice>& choices, int storedCodec);

// The rate, bit-rate and channel lists for the option whose codec equals
// codec (all empty when none does), preselected by the stored values.
AudioLists FillAudioLists(const std::vector<CodecChoice>& choices, int codec, int storedRate,
                          int storedBitRate, int storedChannels);

// Enable state of the three dependent lists (the codec list is always on).
struct AudioEnable {
    bool sampleRate = false;
    bool bitRate = false;
    bool channels = false;
};
AudioEnable AudioEnableRule(const AudioLists& lists, bool autoOn);

// The five per-format values as the Audio Options page edits them.
struct AudioValues {
    int autoParams = 0;
    int codec = 0;
    int sampleRate = 0;
    int bitRate = 0;
    int channels = 0;
};
// Apply: the values read from the selections.
AudioValues ApplyAudioLists(bool autoOn, const ListModel& codecs, const AudioLists& lists);

// One Windows Media audio format as the WMA/WMV/ASF page shows it.
struct WmaChoice {
    int sampleRate = 0;
    int bitRate = 0;  // exact bit/s as the runtime reports it
    int channels = 0;
};
// The encoding-options list: the auto item (-1), then one item per format of
// at least 1000 bit/s; an item's value is the format's index in formats.
ListModel BuildWmaList(const std::vector<WmaChoice>& formats, bool autoOn, int rate, int bitRate,
                       int channels);
struct WmaValues {
    int autoParams = 1;
    int sampleRate = 44100;
    int bitRate = 128000;
    int channels = 2;
};
// Apply: the auto item or no selection sets auto and keeps the rest.
WmaValues ApplyWmaList(const ListModel& list, const std::vector<WmaChoice>& formats, const WmaValues& before);

// AMR mode lists (values 0..7 and 0..8), preselected by the stored mode or
// else the fifth item.
ListModel AmrNarrowBandList(int storedMode);
ListModel AmrWideBandList(int storedMode);

// General page lists: output folder (199, 399) and target exists (11, 22, 33).
// The selection falls back to the first item when the stored value is unknown.
ListModel OutputFolderList(int storedOption);
ListModel TargetExistsList(int storedOption);

// The extension text as the General page leaves it: blanks and tabs removed,
// ";" turned into ",".
std::string CleanFilterExtensions(const std::string& text);

// ID3 page radio indexes from and back to the stored values.
int TagModeFromStored(int id3TagType);        // 1 -> 0 custom, 2 -> 1 transfer, else 2 none
int TagModeToStored(int tagMode);              // 0 -> 1, 1 -> 2, else 0
int TrackModeFromStored(int trackNumType);     // 1 -> 1 sequence, 2 -> 2 custom, else 0 none
int TrackModeToStored(int trackMode);          // 1 -> 1, 2 -> 2, else 0

// The names the ID3 page's genre list offers (the list control sorts them).
const std::vector<std::string>& GenreNames();

}  // namespace options
