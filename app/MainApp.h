#pragma once

#include <QApplication>

#include <string>
#include <vector>

// The application object: brings the process up in its fixed order, runs the
// main window modally and tears the playback layer down afterwards.
class CMainApp : public QApplication {
    Q_OBJECT
public:
    CMainApp(int& argc, char** argv);
    ~CMainApp() override;

    // Start-up and the main window's whole life; the process exit code.
    int Run();

private:
    bool InitInstance();
    void ExitInstance();

    std::vector<std::string> m_paths;
    bool m_playbackReady = false;
};
