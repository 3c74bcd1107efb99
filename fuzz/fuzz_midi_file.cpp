// Standard MIDI files, bare or in a RIFF "RMID" wrapping: the parser that
// finds the sequence and its playing time. What it hands on must parse
// again to the same length.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bass/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> file(data, data + size);
    bass::MidiSequence sequence;
    if (!bass::ParseMidiFile(file, sequence))
        return 0;
    if (sequence.smf.size() < 14 || std::memcmp(sequence.smf.data(), "MThd", 4) != 0 ||
        !std::isfinite(sequence.seconds) || sequence.seconds < 0 || !(sequence.soundSeconds >= 0) ||
        sequence.soundSeconds > sequence.seconds)
        std::abort();
    bass::MidiSequence again;
    if (!bass::ParseMidiFile(sequence.smf, again) || again.smf != sequence.smf ||
        std::fabs(again.seconds - sequence.seconds) > 1e-9 * std::max(1.0, sequence.seconds))
        std::abort();
    return 0;
}
