// The MIDI sound-font step of the runs and of the window's initialisation:
// the program folder's "ct4mgm.sf2" becomes the default font of every MIDI
// stream.

#include "engine/Engine.h"
#include "readers/BassReader.h"

int32_t CEngine::InstallSoundFont()
{
    // Kept here as well as returned, so a caller that only wants the attempt
    // (the window at start-up) still leaves the flag right.
    SoundFontLoaded = InstallMidiSoundFont(m_host.ProgramFolder());
    return SoundFontLoaded;
}
