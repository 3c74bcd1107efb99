/*
 * Answers --version and --help itself and otherwise hands every argument to CMainApp, which runs
 * the window.
 */
#include <cstdio>
#include <cstring>

#include "app/MainApp.h"
#include "common/Version.h"

namespace {

constexpr const char* kUsage =
    "Usage: transonia [FILE|FOLDER...]\n"
    "Opens the Transonia window, a batch audio converter. Files named here\n"
    "are added to its list; folders are searched for audio and video files.\n"
    "\n"
    "      --help, --version\n"
    "\n"
    "For conversions from a terminal or a script, see transonia-cli.\n";

}  // namespace

int main(int argc, char** argv)
{
    // Answered before the window starts, so they work without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("transonia " TRANSONIA_VERSION " (Transonia " TRANSONIA_VERSION_TEXT ")\n");
        return 0;
    }
    // A flag counts only as the sole argument; with other arguments it reaches CMainApp.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Run's result becomes the process exit code.
    CMainApp app(argc, argv);
    return app.Run();
}
