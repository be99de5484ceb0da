#pragma once
// The desktop's light or dark style and text size, for the windows: Qt 6.4 follows KDE's colour scheme and
// fonts itself, but not GNOME's, whose choices live in the settings portal and GTK's settings.

#include <QByteArray>
#include <QPalette>

#include <optional>

namespace platform {

enum class ColourScheme { Unknown, Light, Dark };

// The settings portal's org.freedesktop.appearance color-scheme: 1 prefers dark, 2 light, 0 no preference.
ColourScheme schemeOfPortalValue(uint value);
// GTK's own choice: GTK_THEME ("Adwaita:dark") first, then settings.ini's prefer-dark key and theme name.
ColourScheme schemeOfGtkSettings(const QByteArray& gtkTheme, const QByteArray& settingsIni);
// Whether the session is KDE's, where Qt's own theme follows the desktop's colours and buttons.
bool isKdeDesktop(const QByteArray& currentDesktop);
// Colours after GNOME's dark style, with text and placeholders at 4.5:1 or more on their backgrounds.
QPalette darkPalette();
// The contrast ratio of two colours, as the accessibility guidelines count it (1 to 21).
double contrastRatio(const QColor& first, const QColor& second);

// The point size of GTK's interface font in settings.ini ("gtk-font-name=Cantarell 11"), if it names one.
std::optional<double> gtkFontSize(const QByteArray& settingsIni);

// Gives the application the desktop's dark style and GNOME's text size where Qt does not follow them.
void followDesktopStyle();

}  // namespace platform
