#include "platform/qt/desktop_style.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace platform {
namespace {

bool isTrue(const QByteArray& value)
{
    const QByteArray word = value.trimmed().toLower();
    return word == "1" || word == "true" || word == "yes";
}

// A theme name such as "Adwaita-dark" or "Yaru-Dark" names a dark variant.
bool namesDarkTheme(const QByteArray& name)
{
    return name.trimmed().toLower().endsWith("-dark") || name.trimmed().toLower().endsWith(":dark");
}

double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The value of key in the [Settings] group of GTK's settings.ini; the last one counts, as in GTK.
std::optional<QByteArray> gtkSetting(const QByteArray& settingsIni, const QByteArray& wanted)
{
    std::optional<QByteArray> found;
    bool inSettings = false;
    for (const QByteArray& raw : settingsIni.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inSettings = line == "[Settings]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inSettings && equals >= 0 && line.left(equals).trimmed() == wanted)
            found = line.mid(equals + 1).trimmed();
    }
    return found;
}

bool onGnome(const QByteArray& currentDesktop)
{
    for (const QByteArray& name : currentDesktop.split(':')) {
        if (name.trimmed().toUpper() == "GNOME")
            return true;
    }
    return false;
}

// The portal's answer without asking the bus to start it: where no portal runs, that would cost a start.
std::optional<uint> portalColourScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
    if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(portal).value())
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portal, QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Read wraps the value in a variant of a variant.
    QVariant value = reply.arguments().first();
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool isNumber = false;
    const uint scheme = value.toUInt(&isNumber);
    return isNumber ? std::optional<uint>(scheme) : std::nullopt;
}

QByteArray gtkSettingsFile()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const QString base = configHome != nullptr && configHome[0] == '/' ? QString::fromLocal8Bit(configHome)
                                                                       : QDir::homePath() + QStringLiteral("/.config");
    for (const char* version : {"gtk-4.0", "gtk-3.0"}) {
        QFile file(base + QLatin1Char('/') + QLatin1String(version) + QStringLiteral("/settings.ini"));
        if (file.open(QIODevice::ReadOnly))
            return file.read(64 * 1024);
    }
    return {};
}

}  // namespace

ColourScheme schemeOfPortalValue(uint value)
{
    if (value == 1)
        return ColourScheme::Dark;
    if (value == 2)
        return ColourScheme::Light;
    return ColourScheme::Unknown;
}

ColourScheme schemeOfGtkSettings(const QByteArray& gtkTheme, const QByteArray& settingsIni)
{
    if (!gtkTheme.trimmed().isEmpty())
        return namesDarkTheme(gtkTheme) ? ColourScheme::Dark : ColourScheme::Light;
    std::optional<ColourScheme> preference;
    std::optional<ColourScheme> theme;
    if (const std::optional<QByteArray> value = gtkSetting(settingsIni, "gtk-application-prefer-dark-theme"))
        preference = isTrue(*value) ? ColourScheme::Dark : ColourScheme::Light;
    if (const std::optional<QByteArray> value = gtkSetting(settingsIni, "gtk-theme-name"))
        theme = namesDarkTheme(*value) ? ColourScheme::Dark : ColourScheme::Light;
    // A dark preference wins over a light theme's name, as GTK draws it.
    if (preference == ColourScheme::Dark || theme == ColourScheme::Dark)
        return ColourScheme::Dark;
    if (preference || theme)
        return ColourScheme::Light;
    return ColourScheme::Unknown;
}

bool isKdeDesktop(const QByteArray& currentDesktop)
{
    for (const QByteArray& name : currentDesktop.split(':')) {
        if (name.trimmed().toUpper() == "KDE")
            return true;
    }
    return false;
}

QPalette darkPalette()
{
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2d, 0x2d, 0x2d);
    const QColor text(0xee, 0xee, 0xec);
    const QColor dimmed(0x9a, 0x9a, 0x99);
    QPalette palette(text, window, QColor(0x45, 0x45, 0x45), QColor(0x1b, 0x1b, 0x1b), QColor(0x2a, 0x2a, 0x2a), text,
                     QColor(0xff, 0xff, 0xff), base, window);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::Link, QColor(0x62, 0xa0, 0xea));
    palette.setColor(QPalette::PlaceholderText, dimmed);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    return palette;
}

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return a > b ? a / b : b / a;
}

std::optional<double> gtkFontSize(const QByteArray& settingsIni)
{
    const std::optional<QByteArray> name = gtkSetting(settingsIni, "gtk-font-name");
    if (!name)
        return std::nullopt;
    // The size is the name's last word: "Noto Sans CJK SC Bold 12".
    bool isNumber = false;
    const double size = name->mid(name->lastIndexOf(' ') + 1).toDouble(&isNumber);
    if (!isNumber || size < 4 || size > 72)
        return std::nullopt;
    return size;
}

void followDesktopStyle()
{
    const char* currentDesktop = std::getenv("XDG_CURRENT_DESKTOP");
    const QByteArray desktop = currentDesktop != nullptr ? QByteArray(currentDesktop) : QByteArray();
    // KDE's look Qt follows itself; a user who chose a theme or style for Qt has the last word.
    if (isKdeDesktop(desktop) || std::getenv("QT_QPA_PLATFORMTHEME") != nullptr
        || std::getenv("QT_STYLE_OVERRIDE") != nullptr)
        return;
    const QByteArray settings = gtkSettingsFile();
    if (onGnome(desktop)) {
        // Qt's GNOME theme gives 9 points; GNOME's interface font is 11 unless GTK's settings say otherwise.
        QFont font = QApplication::font();
        font.setPointSizeF(gtkFontSize(settings).value_or(11));
        QApplication::setFont(font);
    }
    ColourScheme scheme = ColourScheme::Unknown;
    if (const std::optional<uint> value = portalColourScheme())
        scheme = schemeOfPortalValue(*value);
    if (scheme == ColourScheme::Unknown) {
        const char* gtkTheme = std::getenv("GTK_THEME");
        scheme = schemeOfGtkSettings(gtkTheme != nullptr ? QByteArray(gtkTheme) : QByteArray(), settings);
    }
    if (scheme != ColourScheme::Dark)
        return;
    // Fusion draws with the palette it is given; some other styles draw their own colours.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());
}

}  // namespace platform
