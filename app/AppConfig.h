#pragma once

// Addresses and names of this build. The web site, the support mailbox and the
// download host are our own configuration values; the version and build are
// the ones the update check and the About box report.
namespace AppConfig {
inline constexpr const char* kAppName = "Transonia";
inline constexpr const char* kVersionText = "4.1 build 1296";
inline constexpr const char* kWebSite = "https://transonia.example.org/";
inline constexpr const char* kSupportMail = "support@transonia.example.org";
inline constexpr const char* kUpdatePage = "checkforupdates/?ver=4.1&build=1296";
inline constexpr const char* kHelpTitle = "Transonia Help";
inline constexpr const char* kHelpFile = "quenlo.html";
} // namespace AppConfig
