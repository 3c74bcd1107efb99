/*
 * Reports long-running work to the desktop over the session D-Bus and formats elapsed and
 * remaining time. CTaskbarProgress sends launcher-entry progress signals, only when the whole
 * percentage changes, and hides the bar on Clear or destruction. NotifyDesktop sends a freedesktop
 * notification. Every message goes through Send, so a sink set with SetDesktopMessageSink receives
 * all of them instead of the bus.
 */
#include "app/DesktopProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {
std::function<void(const QDBusMessage&)>& Sink()
{
    // A function-local static, so the sink exists before any message is sent and stays until the
    // program exits.
    static std::function<void(const QDBusMessage&)> sink;
    return sink;
}

void Send(const QDBusMessage& message)
{
    // With a sink set, nothing reaches the bus.
    if (Sink()) {
        Sink()(message);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(message);
}

QString Clock(int64_t ms)
{
    const int64_t seconds = std::max<int64_t>(0, ms / 1000);
    // Example: 3,725,000 ms is 3,725 s, so h = 1, m = 2, s = 5, giving "1:02:05"; 65,000 ms gives
    // "1:05". Negative input reads "0:00".
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                                 static_cast<long long>(s));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
}

// The program's launcher entry, as the desktop file names it.
const QString kAppUri = QStringLiteral("application://transonia.desktop");
} // namespace

QString RunTimeText(int64_t elapsedMs, double fraction)
{
    QString text = QStringLiteral("Elapsed ") + Clock(elapsedMs);
    // No estimate is shown before 1% is done, once the work is complete, or in the first second,
    // when the projection would swing widely.
    if (fraction >= 0.01 && fraction < 1.0 && elapsedMs >= 1000) {
        // The time taken so far is scaled by the remaining share. Example: 30,000 ms at 0.25 gives
        // 30,000 × 0.75 / 0.25 = 90,000 ms, shown as "about 1:30 left".
        const double remaining = double(elapsedMs) * (1.0 - fraction) / fraction;
        // Rounded up to whole seconds, so the estimate never reads 0:00
        // while work is left.
        const auto remainingMs = static_cast<int64_t>(std::ceil(remaining / 1000.0) * 1000.0);
        text += QStringLiteral(" \u00b7 about ") + Clock(remainingMs) + QStringLiteral(" left");
    }
    return text;
}

CTaskbarProgress::~CTaskbarProgress()
{
    // Hides the bar when the object goes away, unless it is already cleared.
    Clear();
}

void CTaskbarProgress::SetProgress(double fraction)
{
    // Truncates, then clamps into 0..100. Example: 0.456 gives 45, and 1.2 gives 100.
    const int percent = std::clamp(int(fraction * 100.0), 0, 100);
    // Repeated calls within the same whole percent send nothing.
    if (percent == m_percent)
        return;
    m_percent = percent;
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/velmark/transonia/launcherentry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    // The launcher-entry protocol takes progress as 0.0..1.0, so the percent is scaled back.
    properties.insert(QStringLiteral("progress"), percent / 100.0);
    properties.insert(QStringLiteral("progress-visible"), true);
    update << kAppUri << properties;
    Send(update);
}

void CTaskbarProgress::Clear()
{
    // After one Clear the percent is -1, so a second Clear, or the destructor after it, sends
    // nothing.
    if (m_percent < 0)
        return;
    m_percent = -1;
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/velmark/transonia/launcherentry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), 0.0);
    properties.insert(QStringLiteral("progress-visible"), false);
    update << kAppUri << properties;
    Send(update);
}

void NotifyDesktop(const QString& summary, const QString& body)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("transonia"));
    // Arguments in the order the notification spec expects: app name, replace-id 0 for a new
    // notification, icon, summary, body, no actions, hints, and timeout -1 for the server's
    // default.
    notify << QStringLiteral("Transonia") << 0u << QStringLiteral("transonia") << summary << body << QStringList()
           << hints << -1;
    // Nobody waits for the answer: a desktop without a notification
    // service simply shows nothing.
    notify.setAutoStartService(true);
    Send(notify);
}

void SetDesktopMessageSink(std::function<void(const QDBusMessage&)> sink)
{
    // An empty function restores sending over the session bus.
    Sink() = std::move(sink);
}
