#pragma once

// Tiny tracker modules and MIDI files built byte by byte, for the tests of
// the playback-library layer, its reader and the command-line tool.

#include <cstdint>
#include <vector>

namespace testsupport {

// A four-channel ProTracker module ("M.K."): one looped square-wave sample
// playing from the first row, speed 1 at 255 BPM, 64 rows once.
std::vector<uint8_t> MinimalMod();
inline constexpr double kMinimalModSeconds = 64 * 2.5 / 255;

// A two-channel FastTracker 2 module: one instrument with a looped sample,
// speed 1 at 255 BPM from its header, 32 rows once.
std::vector<uint8_t> MinimalXm();
inline constexpr double kMinimalXmSeconds = 32 * 2.5 / 255;

// A Standard MIDI File of format 0 with one track made of the given events
// (delta times included; the end-of-track event is appended after
// endDelta ticks). division = ticks per quarter note.
std::vector<uint8_t> MidiFile(uint16_t division, const std::vector<uint8_t>& events, uint32_t endDelta = 0);

// Delta time as a MIDI variable-length quantity.
void PutVlq(std::vector<uint8_t>& b, uint32_t v);

// An organ note (program 19) held for half a second at the default tempo of
// 120 BPM (96 ticks per quarter); with noteOff false it is never released,
// the track simply ends after 96 ticks.
std::vector<uint8_t> OneNoteMidi(bool noteOff);
inline constexpr double kOneNoteMidiSeconds = 0.5;

}  // namespace testsupport
