#include "launch/fixed_args.h"

#include "launch/argument_list.h"
#include "launch/launch.h"

#include <cmath>
#include <limits>

namespace {

const QString transferFolderName = QStringLiteral("远程电脑传文件");

QString appendPathComponent(const QString& folder, const QString& component)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + component;
    return folder + QLatin1Char('/') + component;
}

}  // namespace

int windowHeightFor(platform::ScreenSize screen)
{
    if (!(screen.width > 0))
        return 800;
    const double half = std::trunc(screen.height * 1280 / screen.width * 0.5);
    // Converting an out-of-range double to int is undefined, so saturate first; no real screen
    // comes near these bounds, and the doubled value must still fit.
    constexpr int largestHalf = std::numeric_limits<int>::max() / 2;
    constexpr double bound = largestHalf;
    if (std::isnan(half))
        return 0;
    if (half > bound)
        return 2 * static_cast<int>(bound);
    if (half < -bound)
        return -2 * static_cast<int>(bound);
    return 2 * static_cast<int>(half);
}

double sizeScaleFor(platform::ScreenSize screen)
{
    // FreeRDP's desktop scale goes from 100 to 500 %; anything else is no scale a screen reports.
    const double scale = screen.pixelsPerPoint;
    if (!(scale > 1 && scale <= 5))
        return 1;
    return scale;
}

bool canNameDrive(const QString& path)
{
    return !path.contains(QLatin1Char(',')) && !containsNewlineCharacter(path);
}

QString certificateOption(const QStringList& certificateFingerprints)
{
    if (certificateFingerprints.isEmpty()) {
        // Accepts the server's self-made certificate without asking. A host in the middle never receives
        // the password, but it does receive the account's name and an NTLMv2 response, enough for an
        // offline guess at the password.
        return QStringLiteral("/cert:ignore");
    }
    // Accepts only a certificate with one of these SHA-256 fingerprints. "deny" refuses any other at
    // once; without it the client would fall back to asking the user.
    QString option = QStringLiteral("/cert:deny");
    for (const QString& fingerprint : certificateFingerprints)
        option += QStringLiteral(",fingerprint:sha256:") + fingerprint;
    return option;
}

QStringList fixedArgsFor(platform::ScreenSize screen, const std::optional<QString>& transferFolder,
                         const QStringList& certificateFingerprints)
{
    const double scale = sizeScaleFor(screen);
    const int height = windowHeightFor(screen);
    // In device pixels, an even number of them.
    const int scaledWidth = static_cast<int>(std::lround(1280 * scale));
    const int scaledHeight = scale == 1 ? height : 2 * static_cast<int>(std::lround(height * scale / 2));
    QStringList arguments{
        // Window of 1280 points wide with the screen's proportions; the remote desktop gets that size, in
        // the device pixels of a scaled screen so that its picture stays sharp.
        QStringLiteral("/size:%1x%2").arg(scaledWidth).arg(scaledHeight),
        // Scales the remote desktop to the window when the user resizes it, instead of cropping.
        QStringLiteral("/smart-sizing"),
        // Connection type LAN: full visual experience (wallpaper, themes, font smoothing) and no
        // bandwidth auto-detection.
        QStringLiteral("/network:lan"),
        // Graphics pipeline with H.264 (AVC420) encoding of the screen updates.
        QStringLiteral("/gfx:AVC420"),
        // Plays the remote computer's sound locally.
        QStringLiteral("/sound"),
        // Shares the clipboard both ways.
        QStringLiteral("/clipboard"),
        // Lets the server add a UDP transport beside the TCP connection.
        QStringLiteral("+multitransport"),
        // Network Level Authentication only: credentials are checked before a session starts, and
        // CredSSP binds the server's TLS key to the password, so no weaker protocol is negotiated.
        QStringLiteral("/sec:nla"),
        // Which server certificates the client accepts (see certificateOption).
        certificateOption(certificateFingerprints),
        // Reconnects by itself after the network drops...
        QStringLiteral("+auto-reconnect"),
        // ...and gives up after 15 attempts.
        QStringLiteral("/auto-reconnect-max-retries:15"),
        // Logs only warnings and errors.
        QStringLiteral("/log-level:WARN"),
    };
    if (scale != 1) {
        // The remote computer draws its text and controls at the screen's scale, so that they read as large
        // as the local ones.
        arguments.insert(1, QStringLiteral("/scale-desktop:%1").arg(std::lround(scale * 100)));
    }
    if (transferFolder) {
        // Redirects the local folder as a drive named 本机传文件 on the remote computer; the value
        // is "<name>,<path>", hence no comma in the path.
        arguments.append(QStringLiteral("/drive:本机传文件,") + *transferFolder);
    }
    return arguments;
}

std::optional<QString> transferFolderIn(const std::optional<QString>& downloads)
{
    if (!downloads)
        return std::nullopt;
    const QString candidate = appendPathComponent(*downloads, transferFolderName);
    switch (platform::pathKind(candidate)) {
    case platform::PathKind::Folder:
        break;
    case platform::PathKind::Other:
        return std::nullopt;
    case platform::PathKind::Missing:
        if (!platform::createFolder(candidate))
            return std::nullopt;
        break;
    }
    if (!canNameDrive(candidate))
        return std::nullopt;
    return candidate;
}

QStringList fixedArgs(const QStringList& certificateFingerprints)
{
    return fixedArgsFor(platform::mainScreenSize(), transferFolderIn(platform::downloadsDirectory()),
                        certificateFingerprints);
}
