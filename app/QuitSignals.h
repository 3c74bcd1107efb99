#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask a desktop program to end (SIGTERM from the
// session, SIGHUP, Ctrl-C in the terminal that started it) into a Qt signal
// delivered on the window's thread, where the window can cancel a running
// conversion first instead of dying with a half-written target. Signals the
// parent process ignores stay ignored. One object at a time.
class CQuitSignals : public QObject {
    Q_OBJECT
public:
    explicit CQuitSignals(QObject* parent = nullptr);
    ~CQuitSignals() override;

signals:
    void Requested();

private:
    QSocketNotifier* m_notifier = nullptr;
};
