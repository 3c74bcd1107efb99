// The MIDI sound-font step of the runs: the program folder's "ct4mgm.sf2"
// becomes the default font of every MIDI stream.

#include "engine/Engine.h"
#include "readers/BassReader.h"

int32_t CEngine::InstallSoundFont()
{
    return InstallMidiSoundFont(m_host.ProgramFolder());
}
