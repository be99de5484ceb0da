// The sign the client adapter shows while its client reconnects after a silent network loss.
#include "platform/platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>

#include <unistd.h>

namespace platform {
namespace {

QString attemptText(int attempt)
{
    return QStringLiteral("网络断了，正在重新连接…（第 %1 次）").arg(attempt);
}

}  // namespace

void runReconnectingSign(int input, int output)
{
    // Through X where the desktop has it (XWayland included): an X window can refuse the focus, and the
    // window manager keeps it above the session; a Wayland shell gives any new window the keyboard. The
    // user's own choice of platform stays.
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0' && std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ensureApplication();
    QWidget sign;
    // Above the session, yet the session keeps the keyboard: the user may type on once it is back.
    sign.setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    sign.setAttribute(Qt::WA_ShowWithoutActivating);
    sign.setWindowTitle(QStringLiteral("网络断了，正在重新连接…"));
    auto* text = new QLabel(QStringLiteral("网络断了，正在重新连接…"));
    text->setTextFormat(Qt::PlainText);
    auto* disconnect = new QPushButton(QStringLiteral("断开"));
    disconnect->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(&sign);
    layout->addWidget(text, 1);
    layout->addWidget(disconnect);

    QObject::connect(disconnect, &QPushButton::clicked, &sign, [output, disconnect] {
        static constexpr char line[] = "disconnect\n";
        // An adapter that is gone cannot be told; the window goes with it.
        if (::write(output, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1))
            disconnect->setEnabled(false);
    });
    QByteArray pending;
    QSocketNotifier readable(input, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, &sign, [&] {
        char buffer[256];
        const ssize_t count = ::read(input, buffer, sizeof buffer);
        if (count <= 0) {
            readable.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            bool ok = false;
            const int attempt = line.startsWith("attempt ") ? line.mid(8).toInt(&ok) : 0;
            if (ok && attempt > 0)
                text->setText(attemptText(attempt));
        }
    });

    sign.adjustSize();
    // At the top of the screen, centred, where the session's own content is least in the way.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        sign.move(area.x() + (area.width() - sign.width()) / 2, area.y() + area.height() / 20);
    }
    sign.show();
    QApplication::exec();
}

}  // namespace platform
