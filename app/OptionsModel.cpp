/*
 * Pure list logic for the option pages. A ListModel pairs each item's text with a stored value and
 * holds a selected index; a negative or out-of-range index means nothing is selected. Builders
 * turn stored settings into lists with one item preselected, and the Apply functions turn
 * selections back into values, using fallbacks when nothing is selected. Auto items carry 0 in the
 * audio lists and -1 in the WMA list, where every other item carries its format's index. Small
 * mappers also convert tag and track modes between stored and page form.
 */
#include "app/OptionsModel.h"

#include "readers/Genres.h"

#include <cstdio>

namespace options {

// Linear search that returns the first matching item, so with duplicate values the later ones can
// never be selected by value.
int ListModel::IndexOfValue(int value) const
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].value == value)
            return static_cast<int>(i);
    }
    return -1;
}

int ListModel::SelectedValue(int fallback) const
{
    if (selected < 0 || selected >= static_cast<int>(items.size()))
        return fallback;
    return items[static_cast<size_t>(selected)].value;
}

// Examples: 500 gives "500 bit", 128000 gives "128 kbps", and 12200 gives "12.20 kbps".
std::string BitRateText(int value)
{
    char text[64];
    if (value < 1000)
        std::snprintf(text, sizeof text, "%d bit", value);
    else if (value % 1000 == 0)
        std::snprintf(text, sizeof text, "%d kbps", value / 1000);
    else
        std::snprintf(text, sizeof text, "%.2f kbps", value * 0.001);
    return text;
}

// A stored codec that is not offered selects the first item. With no choices, selected stays -1.
ListModel BuildCodecList(const std::vector<CodecChoice>& choices, int storedCodec)
{
    ListModel list;
    for (const CodecChoice& choice : choices)
        list.items.push_back({choice.name, choice.codec});
    list.selected = list.IndexOfValue(storedCodec);
    if (list.selected < 0 && !list.items.empty())
        list.selected = 0;
    return list;
}

namespace {

// The appended Auto item is selected for a stored 0; otherwise the stored
// value, else the first item.
void SelectStored(ListModel& list, int stored)
{
    list.selected = list.IndexOfValue(stored);
    if (list.selected < 0 && !list.items.empty())
        list.selected = 0;
}

}  // namespace

// An unknown codec returns empty lists with both has-flags false. An Auto item is appended only
// when there is more than one real choice. For rates {44100, 48000}, a stored 0 selects Auto at
// index 2, while a stored 32000 matches nothing and selects 44100 Hz.
AudioLists FillAudioLists(const std::vector<CodecChoice>& choices, int codec, int storedRate,
                          int storedBitRate, int storedChannels)
{
    AudioLists lists;
    const CodecChoice* option = nullptr;
    for (const CodecChoice& choice : choices) {
        if (choice.codec == codec) {
            option = &choice;
            break;
        }
    }
    if (!option)
        return lists;

    char text[64];
    for (int rate : option->sampleRates) {
        std::snprintf(text, sizeof text, "%d Hz", rate);
        lists.sampleRates.items.push_back({text, rate});
    }
    if (option->sampleRates.size() > 1)
        lists.sampleRates.items.push_back({"Auto (the program will choose the best sample rate)", 0});
    SelectStored(lists.sampleRates, storedRate);
    lists.hasSampleRateList = true;

    if (option->hasBitRates) {
        for (int value : option->bitRates)
            lists.bitRates.items.push_back({BitRateText(value), value});
        if (option->bitRates.size() > 1)
            lists.bitRates.items.push_back({"Auto (the program will choose the best bit rate)", 0});
        SelectStored(lists.bitRates, storedBitRate);
        lists.hasBitRateList = true;
    }

    // Bit 1 of the mask allows mono and bit 2 allows stereo. Stereo is listed first, so it is the
    // fallback when both are allowed and the stored value matches neither.
    const bool mono = (option->channelMask & 1) != 0;
    const bool stereo = (option->channelMask & 2) != 0;
    if (stereo)
        lists.channels.items.push_back({"Stereo", 2});
    if (mono)
        lists.channels.items.push_back({"Mono", 1});
    if (mono && stereo)
        lists.channels.items.push_back({"Auto (the program will choose the best channels)", 0});
    SelectStored(lists.channels, storedChannels);
    return lists;
}

// The channels list has no has-flag, so it is enabled whenever Auto is off, even when it is empty.
AudioEnable AudioEnableRule(const AudioLists& lists, bool autoOn)
{
    AudioEnable enable;
    enable.sampleRate = lists.hasSampleRateList && !autoOn;
    enable.bitRate = lists.hasBitRateList && !autoOn;
    enable.channels = !autoOn;
    return enable;
}

// Fallbacks when nothing is selected: codec 0, rate 0, bit rate 0, channels 1. The bit rate is
// forced to 0 when the codec has no bit-rate list.
AudioValues ApplyAudioLists(bool autoOn, const ListModel& codecs, const AudioLists& lists)
{
    AudioValues values;
    values.autoParams = autoOn ? 1 : 0;
    values.codec = codecs.SelectedValue(0);
    values.sampleRate = lists.sampleRates.SelectedValue(0);
    values.bitRate = lists.hasBitRateList ? lists.bitRates.SelectedValue(0) : 0;
    values.channels = lists.channels.SelectedValue(1);
    return values;
}

// Formats under 1000 bps are skipped, but each item keeps its format's original index as its
// value, so ApplyWmaList can index formats directly. The match compares whole kbps, so a stored
// 128000 matches a format of 128500. With Auto off and no match, nothing is selected.
ListModel BuildWmaList(const std::vector<WmaChoice>& formats, bool autoOn, int rate, int bitRate,
                       int channels)
{
    ListModel list;
    list.items.push_back({"Auto (the program will choose the best options)", -1});
    if (autoOn)
        list.selected = 0;
    char text[128];
    for (size_t i = 0; i < formats.size(); ++i) {
        const WmaChoice& format = formats[i];
        if (format.bitRate < 1000)
            continue;
        std::snprintf(text, sizeof text, "%d Hz, %d kbps, %s", format.sampleRate, format.bitRate / 1000,
                      format.channels == 1 ? "Mono" : "Stereo");
        list.items.push_back({text, static_cast<int>(i)});
        if (!autoOn && list.selected < 0 && format.sampleRate == rate &&
            format.bitRate / 1000 == bitRate / 1000 && format.channels == channels)
            list.selected = static_cast<int>(list.items.size()) - 1;
    }
    return list;
}

// Auto (-1), no selection and an index past the end all give autoParams 1, keeping the previous
// rate, bit rate and channels.
WmaValues ApplyWmaList(const ListModel& list, const std::vector<WmaChoice>& formats, const WmaValues& before)
{
    WmaValues values = before;
    const int index = list.SelectedValue(-1);
    if (index < 0 || index >= static_cast<int>(formats.size())) {
        values.autoParams = 1;
        return values;
    }
    const WmaChoice& format = formats[static_cast<size_t>(index)];
    values.autoParams = 0;
    values.sampleRate = format.sampleRate;
    values.channels = format.channels;
    values.bitRate = format.bitRate;
    return values;
}

namespace {

ListModel ModeList(const std::vector<const char*>& texts, int storedMode)
{
    ListModel list;
    for (size_t i = 0; i < texts.size(); ++i)
        list.items.push_back({texts[i], static_cast<int>(i)});
    list.selected = list.IndexOfValue(storedMode);
    if (list.selected < 0)
        list.selected = 4;
    return list;
}

}  // namespace

ListModel AmrNarrowBandList(int storedMode)
{
    return ModeList({"4.75 kbps", "5.15 kbps", "5.9 kbps", "6.7 kbps", "7.4 kbps", "7.95 kbps", "10.2 kbps",
                     "12.2 kbps"},
                    storedMode);
}

ListModel AmrWideBandList(int storedMode)
{
    return ModeList({"6.60 kbps", "8.85 kbps", "12.65 kbps", "14.25 kbps", "15.85 kbps", "18.25 kbps",
                     "19.85 kbps", "23.05 kbps", "23.85 kbps"},
                    storedMode);
}

// A stored option matching neither value selects the first item.
ListModel OutputFolderList(int storedOption)
{
    ListModel list;
    list.items = {{"Same as original file", 199}, {"A custom folder", 399}};
    SelectStored(list, storedOption);
    return list;
}

ListModel TargetExistsList(int storedOption)
{
    ListModel list;
    list.items = {{"Auto rename (add number at end of file name)", 11}, {"Overwrite", 22}, {"Skip (not convert)", 33}};
    SelectStored(list, storedOption);
    return list;
}

// Example: " mp3; wav " becomes "mp3,wav".
std::string CleanFilterExtensions(const std::string& text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\t')
            continue;
        clean.push_back(c == ';' ? ',' : c);
    }
    return clean;
}

// TagModeToStored reverses this, mapping mode 2 or any other mode to stored 0. So a stored 0 or an
// unknown value becomes mode 2 and is saved back as 0.
int TagModeFromStored(int id3TagType)
{
    switch (id3TagType) {
    case 1: return 0;
    case 2: return 1;
    default: return 2;
    }
}

int TagModeToStored(int tagMode)
{
    switch (tagMode) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
    }
}

// Only 1 and 2 pass through unchanged; any other value, in either direction, becomes 0.
int TrackModeFromStored(int trackNumType)
{
    return trackNumType == 1 || trackNumType == 2 ? trackNumType : 0;
}

int TrackModeToStored(int trackMode)
{
    return trackMode == 1 || trackMode == 2 ? trackMode : 0;
}

// Built once, on the first call, from the genre table, and shared by every later call.
const std::vector<std::string>& GenreNames()
{
    static const std::vector<std::string> names(kGenreNames, kGenreNames + kGenreCount);
    return names;
}

}  // namespace options
