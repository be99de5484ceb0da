#pragma once
// The desktop's light or dark style, for the windows: Qt 6.4 follows KDE's colour scheme itself, but not
// GNOME's, whose choice lives in the settings portal and GTK's settings.

#include <QByteArray>
#include <QPalette>

namespace platform {

enum class ColourScheme { Unknown, Light, Dark };

// The settings portal's org.freedesktop.appearance color-scheme: 1 prefers dark, 2 light, 0 no preference.
ColourScheme schemeOfPortalValue(uint value);
// GTK's own choice: GTK_THEME ("Adwaita:dark") first, then settings.ini's prefer-dark key and theme name.
ColourScheme schemeOfGtkSettings(const QByteArray& gtkTheme, const QByteArray& settingsIni);
// Whether Qt's own theme follows the desktop's colours there (KDE's, from its colour scheme).
bool qtFollowsColours(const QByteArray& currentDesktop);
// Colours after GNOME's dark style, with text and placeholders at 4.5:1 or more on their backgrounds.
QPalette darkPalette();
// The contrast ratio of two colours, as the accessibility guidelines count it (1 to 21).
double contrastRatio(const QColor& first, const QColor& second);

// Gives the application the desktop's dark style where Qt does not follow it on its own.
void followDesktopColourScheme();

}  // namespace platform
