// MIDI files through the BASS reader: the parser, the rebuilt sequence handed
// to the synthesizer's player, and the first blocks rendered (without a
// sound font the synthesizer runs but stays silent).
#include "fuzz/FuzzBass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::RunBassReader(data, size, ".mid", 8);
    return 0;
}
