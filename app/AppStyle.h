#pragma once

#include <QIcon>
#include <QPalette>
#include <QStyle>

// One look for every window of the program: the main window, the Options
// sheet, the message boxes, the progress windows and the file dialogs share
// one style, one palette and the application's font.
//
// The palette comes in a dark and a light variant, both in the main window's
// blues, and follows the desktop's colour scheme: Qt's own colour-scheme hint
// where the Qt in use has one, else the desktop portal's
// "org.freedesktop.appearance" "color-scheme" setting (also while the program
// runs), else light. TRANSONIA_COLOR_SCHEME=dark or =light overrides it.
//
// Installing it also gives tool tips their 300 ms delay, a focus frame that
// can be seen on any button, and message-box icons from the desktop's icon
// theme. Calling it again does nothing more.
void ApplyAppLook();

// What the desktop's colour scheme asks for: true for dark.
bool DesktopPrefersDark();
// The program's palette of one variant.
QPalette AppPalette(bool dark);
// Installs the palette of one variant (the look must be applied already).
void UseColorScheme(bool dark);
// True while the dark variant is in use.
bool DarkSchemeInUse();

// An icon of the desktop's icon theme, or the style's standard icon.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback);
// An icon of the desktop's icon theme, or none.
QIcon ThemeIcon(const char* name);
