#pragma once

#include "common/Version.h"

// Addresses of the vendor that the program opens or quotes. They are
// configuration, not behaviour: every use goes through these constants.
namespace config {

inline constexpr const char* kVendorSite = "https://www.velmark.example/transonia/";
inline constexpr const char* kUpdatePage =
    "https://www.velmark.example/transonia/checkforupdates/?ver=" TRANSONIA_VERSION_RELEASE "&build=" TRANSONIA_VERSION_BUILD;
inline constexpr const char* kDownloadBase = "https://www.velmark.example/transonia/download/";
inline constexpr const char* kWmRuntimeDownload = "https://www.velmark.example/transonia/download/wmfdist.exe";
inline constexpr const char* kSoundFontDownload = "https://www.velmark.example/transonia/download/ct4mgm.sf2";
inline constexpr const char* kSupportAddress = "support@velmark.example";

}  // namespace config
