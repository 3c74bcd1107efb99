#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QDBusMessage;

// "Elapsed 0:42 · about 1:10 left" for a run that has done fraction (0..1) of
// its work in elapsedMs; the estimate is left out until there is enough to
// go on (a second and one per cent of the work).
QString RunTimeText(int64_t elapsedMs, double fraction);

// A run's progress on the task bar or dock: the Unity launcher-entry signal
// (com.canonical.Unity.LauncherEntry), which KDE Plasma and several docks
// read. Sent only when the shown percentage changes; cleared when the object
// goes or Clear() is called.
class CTaskbarProgress {
public:
    CTaskbarProgress() = default;
    ~CTaskbarProgress();
    CTaskbarProgress(const CTaskbarProgress&) = delete;
    CTaskbarProgress& operator=(const CTaskbarProgress&) = delete;

    void SetProgress(double fraction);
    void Clear();

private:
    int m_percent = -1;
};

// A desktop notification (org.freedesktop.Notifications) from the program.
void NotifyDesktop(const QString& summary, const QString& body);

// Test seam: while set, the D-Bus messages above go to the function instead
// of the session bus.
void SetDesktopMessageSink(std::function<void(const QDBusMessage&)> sink);
