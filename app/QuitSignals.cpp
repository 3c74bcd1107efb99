/*
 * Turns SIGINT, SIGTERM and SIGHUP into the Requested Qt signal through a pipe. The handler only
 * writes one byte to the non-blocking write end. A socket notifier on the read end then wakes the
 * event loop, and its slot drains the pipe and emits once. The handler can only reach the pipe
 * through globals, which is why one object at a time may exist.
 */
#include "app/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the pipe the handler wakes the event loop through.
volatile std::sig_atomic_t g_writeFd = -1;
int g_readFd = -1;

void OnQuitSignal(int)
{
    // write may change errno, and the code the signal interrupted may still read it.
    const int saved = errno;
    const char byte = 1;
    if (g_writeFd >= 0) {
        // A full pipe already holds a wake-up: nothing is lost.
        [[maybe_unused]] const ssize_t n = write(g_writeFd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

CQuitSignals::CQuitSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    // If the pipe cannot be made, no handlers are installed and the signals keep their previous
    // action.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Several signals before the notifier fires collapse into one Requested.
        while (read(g_readFd, bytes, sizeof bytes) > 0) {
        }
        emit Requested();
    });
    for (int signal : kQuitSignals) {
        struct sigaction action {};
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        // A signal the parent process ignores stays ignored.
        if (old.sa_handler == SIG_IGN)
            continue;
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

CQuitSignals::~CQuitSignals()
{
    for (int signal : kQuitSignals) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        // The default action is restored only while this object's handler is still installed.
        if (old.sa_handler == OnQuitSignal)
            std::signal(signal, SIG_DFL);
    }
    if (g_writeFd >= 0) {
        close(g_writeFd);
        close(g_readFd);
        g_writeFd = -1;
        g_readFd = -1;
    }
}
