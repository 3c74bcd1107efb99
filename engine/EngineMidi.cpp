// The MIDI sound-font step of the runs: the program folder's "ct4mgm.sf2"
// becomes the default font of every MIDI stream.

#include "engine/Engine.h"

int32_t CEngine::InstallSoundFont()
{
    // No MIDI renderer is built in yet: MIDI entries fail with the sound-font
    // status after the download question.
    return 0;
}
