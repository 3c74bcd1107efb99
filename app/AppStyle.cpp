/*
 * Gives every window one style and palette. CAppStyle proxies Fusion and adds a tool-tip delay,
 * icon-free dialog buttons, a focus ring on push buttons and themed message-box icons.
 * ApplyAppLook installs it once, picks an icon theme if none is set, chooses light or dark from
 * DesktopPrefersDark and installs that palette through UseColorScheme. A CSchemeWatcher parented
 * to the application then repeats the choice whenever the portal or Qt reports a colour-scheme
 * change. g_dark records the variant last installed, for DarkSchemeInUse.
 */
#include "app/AppStyle.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QStyleOption>
#include <QWidget>

namespace {
// Milliseconds before a tool tip appears.
constexpr int kToolTipDelayMs = 300;

// Fusion draws with the palette everywhere, so the program looks the same
// on every desktop; the additions are below.
class CAppStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps, so Fusion draws everything not
    // overridden below.
    CAppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Only the two hints handled here change; every other hint is answered by Fusion.
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return kToolTipDelayMs;
        // OK and Cancel read better without the old stock pictures.
        if (hint == QStyle::SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A focus frame that stands out from the button in either variant.
        if (element == CE_PushButton && (option->state & State_HasFocus)) {
            const QColor button = option->palette.color(QPalette::Button);
            QColor ring = option->palette.color(QPalette::Highlight);
            // Example: the dark Button colour (52, 96, 160) has a qGray of 90, below 128, so the
            // ring turns amber. The light one (222, 231, 244) gives 229, so the ring keeps the
            // palette's Highlight.
            if (qGray(button.rgb()) < 128)
                ring = QColor(255, 210, 90);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(ring, 2));
            painter->setBrush(Qt::NoBrush);
            // Insetting by 1.5 keeps the 2-pixel antialiased pen inside the button's rectangle.
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
            painter->restore();
        }
    }

    // Only the four message-box icons are looked up in the icon theme, by freedesktop names; if
    // the theme lacks one, or any other icon is asked for, Fusion's icon is used.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        const char* name = nullptr;
        switch (icon) {
        case SP_MessageBoxInformation: name = "dialog-information"; break;
        case SP_MessageBoxWarning: name = "dialog-warning"; break;
        case SP_MessageBoxCritical: name = "dialog-error"; break;
        case SP_MessageBoxQuestion: name = "dialog-question"; break;
        default: break;
        }
        if (name) {
            const QIcon themed = QIcon::fromTheme(QString::fromLatin1(name));
            if (!themed.isNull())
                return themed;
        }
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

// Set only by UseColorScheme and read only by DarkSchemeInUse.
bool g_dark = false;

// Qt without an icon theme of the desktop (no platform theme) looks in
// "hicolor" only: the common full themes fill the gaps.
void UseInstalledIconTheme()
{
    const QString current = QIcon::themeName();
    // A theme chosen by the desktop is left alone; only an empty name or bare "hicolor" triggers
    // the search.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;
    // Themes are tried in this order, and the first whose index.theme exists in any search path
    // wins.
    for (const char* theme : {"Adwaita", "breeze", "Papirus", "gnome", "oxygen", "Tango"}) {
        for (const QString& path : QIcon::themeSearchPaths()) {
            if (QDir(path + "/" + theme).exists(QStringLiteral("index.theme"))) {
                QIcon::setThemeName(QString::fromLatin1(theme));
                return;
            }
        }
    }
}

// The portal's colour scheme: 1 dark, 2 light, 0 no preference; -1 when
// there is no portal to ask.
int PortalColorScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A blocking call with a 500 ms timeout, so startup waits at most half a second when the
    // portal is slow.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    // The value comes wrapped in one or two variants.
    QVariant value = reply.arguments().front();
    // Unwraps layer by layer until the value is no longer a QDBusVariant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const int scheme = value.toInt(&ok);
    // A value that does not convert to an integer counts as no portal answer.
    return ok ? scheme : -1;
}

// Follows the desktop while the program runs.
class CSchemeWatcher : public QObject {
    Q_OBJECT
public:
    // The watcher listens to the portal's SettingChanged signal and, on Qt 6.5 or later, to Qt's
    // own colour-scheme signal. Either one re-runs DesktopPrefersDark, so the environment override
    // still wins after a change.
    explicit CSchemeWatcher(QObject* parent) : QObject(parent)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.connect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"), this,
                        SLOT(SettingChanged(QString, QString, QDBusVariant)));
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
                [] { UseColorScheme(DesktopPrefersDark()); });
#endif
    }

public slots:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant&)
    {
        // Other portal settings changing are ignored.
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            UseColorScheme(DesktopPrefersDark());
    }
};

void SetRole(QPalette& p, QPalette::ColorRole role, const QColor& active, const QColor& disabled)
{
    // Active and inactive windows share one colour, so a window looks the same whether or not it
    // has focus.
    p.setColor(QPalette::Active, role, active);
    p.setColor(QPalette::Inactive, role, active);
    p.setColor(QPalette::Disabled, role, disabled);
}
} // namespace

bool DesktopPrefersDark()
{
    // Only "dark" or "light" in any letter case override; any other value falls through to the
    // desktop checks.
    const QByteArray forced = qgetenv("TRANSONIA_COLOR_SCHEME").toLower();
    if (forced == "dark" || forced == "light")
        return forced == "dark";
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // An unknown scheme from Qt falls through to the portal.
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark: return true;
    case Qt::ColorScheme::Light: return false;
    default: break;
    }
#endif
    const int portal = PortalColorScheme();
    // The portal's 0, no preference, and -1, no portal, both fall through to the GTK_THEME check.
    if (portal == 1 || portal == 2)
        return portal == 1;
    // Example: GTK_THEME=Adwaita:dark gives dark; an unset variable gives light.
    return qgetenv("GTK_THEME").toLower().endsWith(":dark");
}

QPalette AppPalette(bool dark)
{
    // Starts from a default palette, so roles not set below keep their default colours.
    QPalette p;
    if (dark) {
        // The main window's night blues.
        SetRole(p, QPalette::Window, QColor(24, 46, 82), QColor(24, 46, 82));
        SetRole(p, QPalette::WindowText, QColor(236, 242, 250), QColor(128, 146, 176));
        SetRole(p, QPalette::Base, QColor(14, 30, 58), QColor(22, 40, 72));
        SetRole(p, QPalette::AlternateBase, QColor(20, 40, 74), QColor(22, 40, 72));
        SetRole(p, QPalette::Text, QColor(236, 242, 250), QColor(128, 146, 176));
        SetRole(p, QPalette::PlaceholderText, QColor(150, 170, 204), QColor(110, 128, 160));
        SetRole(p, QPalette::Button, QColor(52, 96, 160), QColor(38, 66, 110));
        SetRole(p, QPalette::ButtonText, QColor(255, 255, 255), QColor(140, 158, 188));
        SetRole(p, QPalette::BrightText, QColor(255, 210, 90), QColor(255, 210, 90));
        SetRole(p, QPalette::Highlight, QColor(64, 132, 214), QColor(52, 80, 120));
        SetRole(p, QPalette::HighlightedText, QColor(255, 255, 255), QColor(200, 210, 225));
        SetRole(p, QPalette::Link, QColor(140, 190, 255), QColor(110, 140, 190));
        SetRole(p, QPalette::LinkVisited, QColor(196, 160, 255), QColor(140, 130, 190));
        SetRole(p, QPalette::ToolTipBase, QColor(236, 242, 250), QColor(236, 242, 250));
        SetRole(p, QPalette::ToolTipText, QColor(14, 30, 58), QColor(14, 30, 58));
        SetRole(p, QPalette::Light, QColor(84, 130, 196), QColor(60, 86, 126));
        SetRole(p, QPalette::Midlight, QColor(62, 108, 172), QColor(48, 72, 110));
        SetRole(p, QPalette::Mid, QColor(34, 62, 106), QColor(30, 52, 88));
        SetRole(p, QPalette::Dark, QColor(10, 22, 44), QColor(10, 22, 44));
        SetRole(p, QPalette::Shadow, QColor(4, 10, 22), QColor(4, 10, 22));
    } else {
        // Daylight: pale blue-grey with the main window's blue as accent.
        SetRole(p, QPalette::Window, QColor(236, 241, 248), QColor(236, 241, 248));
        SetRole(p, QPalette::WindowText, QColor(16, 32, 60), QColor(132, 144, 164));
        SetRole(p, QPalette::Base, QColor(255, 255, 255), QColor(240, 243, 248));
        SetRole(p, QPalette::AlternateBase, QColor(236, 242, 250), QColor(240, 243, 248));
        SetRole(p, QPalette::Text, QColor(16, 32, 60), QColor(132, 144, 164));
        SetRole(p, QPalette::PlaceholderText, QColor(110, 124, 148), QColor(150, 160, 176));
        SetRole(p, QPalette::Button, QColor(222, 231, 244), QColor(230, 235, 242));
        SetRole(p, QPalette::ButtonText, QColor(16, 32, 60), QColor(132, 144, 164));
        SetRole(p, QPalette::BrightText, QColor(200, 30, 30), QColor(200, 30, 30));
        SetRole(p, QPalette::Highlight, QColor(38, 100, 180), QColor(170, 186, 210));
        SetRole(p, QPalette::HighlightedText, QColor(255, 255, 255), QColor(255, 255, 255));
        SetRole(p, QPalette::Link, QColor(0, 0, 238), QColor(120, 120, 200));
        SetRole(p, QPalette::LinkVisited, QColor(85, 26, 139), QColor(140, 110, 170));
        SetRole(p, QPalette::ToolTipBase, QColor(255, 255, 240), QColor(255, 255, 240));
        SetRole(p, QPalette::ToolTipText, QColor(16, 32, 60), QColor(16, 32, 60));
        SetRole(p, QPalette::Light, QColor(255, 255, 255), QColor(255, 255, 255));
        SetRole(p, QPalette::Midlight, QColor(240, 245, 251), QColor(240, 245, 251));
        SetRole(p, QPalette::Mid, QColor(170, 184, 206), QColor(190, 200, 214));
        SetRole(p, QPalette::Dark, QColor(120, 138, 166), QColor(150, 160, 176));
        SetRole(p, QPalette::Shadow, QColor(60, 72, 92), QColor(90, 100, 116));
    }
    return p;
}

void UseColorScheme(bool dark)
{
    // Recorded before the palette is installed, so DarkSchemeInUse agrees with the palette widgets
    // are repainted with.
    g_dark = dark;
    QApplication::setPalette(AppPalette(dark));
}

bool DarkSchemeInUse()
{
    return g_dark;
}

void ApplyAppLook()
{
    // A second call finds CAppStyle already installed and returns without adding another watcher.
    if (dynamic_cast<CAppStyle*>(QApplication::style()))
        return;
    // The icon theme is chosen before the style is installed, so the style's themed message-box
    // icons see the chosen theme.
    UseInstalledIconTheme();
    QApplication::setStyle(new CAppStyle);
    // The palette is set after setStyle, so the program's palette is the last one installed.
    UseColorScheme(DesktopPrefersDark());
    // Owned by the application object, which deletes it at shutdown.
    new CSchemeWatcher(qApp);
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(name));
    // Without a themed icon, the icon comes from whatever style is installed at call time.
    return themed.isNull() ? QApplication::style()->standardIcon(fallback) : themed;
}

QIcon ThemeIcon(const char* name)
{
    return QIcon::fromTheme(QString::fromLatin1(name));
}

#include "AppStyle.moc"
