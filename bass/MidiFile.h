#pragma once

// Standard MIDI Files (formats 0, 1 and 2, also wrapped in a RIFF "RMID"
// file): finds the sequence and works out its playing time from the tempo
// map, so a MIDI channel knows its length before it renders a sample. The
// sequence is rebuilt with every channel event's status byte written out:
// files in the wild keep running status across meta and SysEx events, which
// a strict reader (the synthesizer's own) would take for damage.

#include <cstdint>
#include <vector>

namespace bass {

struct MidiSequence {
    // The "MThd" ... bytes, without any RIFF wrapping.
    std::vector<uint8_t> smf;
    // Time of the last event of any track (its end-of-track marker), seconds.
    double seconds = 0;
    // Time of the last channel event (a note starts or ends, a controller
    // moves), seconds; 0 when the file has none. Nothing after it makes a
    // new sound: only the release of what is still sounding.
    double soundSeconds = 0;
};

// False when the data is not a MIDI file or is damaged beyond use (no
// header, no track, an event that runs past its track).
bool ParseMidiFile(const std::vector<uint8_t>& file, MidiSequence& out);

}  // namespace bass
