#include "app/MainApp.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/AppConfig.h"
#include "app/MainDlg.h"
#include "app/QtDesktop.h"
#include "app/QuitSignals.h"
#include "app/Shell.h"
#include "common/MediaLibrary.h"
#include "readers/BassReader.h"

CMainApp::CMainApp(int& argc, char** argv) : QApplication(argc, argv)
{
    const QStringList args = arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (!args[i].isEmpty())
            m_paths.push_back(args[i].toStdString());
    }
}

CMainApp::~CMainApp() = default;

int CMainApp::Run()
{
    InitInstance();
    ExitInstance();
    return 0;
}

bool CMainApp::InitInstance()
{
    // The name captions every message shown on the program's behalf.
    setApplicationName(AppConfig::kAppName);
    // No display name: Qt would append it to every window title
    // ("Options — Transonia"); each window is titled as the design names it.
    setApplicationVersion(AppConfig::kVersionText);
    setDesktopFileName("transonia");
    // Qt needs neither COM nor a common-controls set-up; the look comes from
    // the platform style.

    std::string programFolder;
    ProgramFolder(programFolder);
    switch (StartBass(programFolder)) {
    case BassStartup::Ready:
        m_playbackReady = true;
        break;
    case BassStartup::WrongVersion:
        return false;
    case BassStartup::InitFailed:
        ShowMessageBox(nullptr, kBassInitFailedText, MessageIcon::Error);
        return false;
    }
    StartMediaLibrary();

    // Seeded as the temporary-name code of old expected; our temporary files
    // are created exclusively and need no guess-proof seed.
    const auto seconds = static_cast<uint32_t>(std::time(nullptr));
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::srand(seconds * static_cast<uint32_t>(sinceStart.msecsSinceReference()));

    auto window = std::make_unique<CMainDlg>();
    if (!m_paths.empty()) {
        // Added once the window's loop runs, so the add loop's progress
        // window and report show over the main window.
        CMainDlg* dlg = window.get();
        const std::vector<std::string> paths = m_paths;
        QTimer::singleShot(0, dlg, [dlg, paths] { dlg->AddPathsFromCommandLine(paths); });
    }
    // SIGTERM, SIGHUP and Ctrl-C close the window the way its Close command
    // does, after cancelling a run that is under way.
    CQuitSignals quitSignals;
    QObject::connect(&quitSignals, &CQuitSignals::Requested, window.get(), &CMainDlg::RequestQuit);
    window->Run();
    window.reset();
    return false;
}

void CMainApp::ExitInstance()
{
    // Also after a failed start: freeing what never started is harmless.
    ReleaseBass();
    m_playbackReady = false;
}
