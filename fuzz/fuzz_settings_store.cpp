// The per-user store's file: an INI file of any content loaded into the
// options record and the tag options.
#include <unistd.h>

#include "fuzz/FuzzSupport.h"
#include "settings/Settings.h"
#include "settings/qt/IniSettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CIniSettingsStore store(fuzzsupport::WriteScratch(data, size, ".ini"));
    Settings settings;
    LoadSettings(store, settings, {});
    ID3Settings id3;
    LoadID3Settings(store, id3);
    // A file with broken lines is kept as a numbered copy; the next input
    // must not find this one's.
    if (!store.BackupPath().empty())
        ::unlink(store.BackupPath().c_str());
    return 0;
}
