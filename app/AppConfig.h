#pragma once

#include "common/Config.h"
#include "common/Version.h"

// Names and addresses of this build. The web site and support mailbox are the
// vendor configuration the engine quotes too; the version and build are the
// ones the update check and the About box report.
namespace AppConfig {
inline constexpr const char* kAppName = "Transonia";
inline constexpr const char* kVersionText = TRANSONIA_VERSION_TEXT;
inline constexpr const char* kWebSite = config::kVendorSite;
inline constexpr const char* kSupportMail = config::kSupportAddress;
inline constexpr const char* kUpdateUrl = config::kUpdatePage;
inline constexpr const char* kHelpTitle = "Transonia Help";
inline constexpr const char* kHelpFile = "quenlo.html";
} // namespace AppConfig
