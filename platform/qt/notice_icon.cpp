#include "platform/qt/notice_icon.h"
#include "platform/qt/drawn_icon.h"

#include <QApplication>
#include <QStyle>

namespace platform {

QIcon launcherIcon()
{
    // The same renderings the package installs into the hicolor theme; built in, so a notice has its
    // icon whether or not the theme can be found (build tree, a desktop without the package).
    static const QIcon icon = [] {
        QIcon sizes;
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
            sizes.addFile(QStringLiteral(":/quenlark/hicolor/%1x%1/apps/quenlark.png").arg(size), QSize(size, size));
        return sizes;
    }();
    return icon;
}

QIcon noticeIcon(QMessageBox::Icon kind)
{
    // The desktop's own sign where its theme has one, the bundle's drawn one where it has none.
    QString name = QStringLiteral("dialog-information");
    if (kind == QMessageBox::Warning)
        name = QStringLiteral("dialog-warning");
    else if (kind == QMessageBox::Critical)
        name = QStringLiteral("dialog-error");
    else if (kind == QMessageBox::Question)
        name = QStringLiteral("dialog-question");
    const QIcon themed = QIcon::fromTheme(name);
    return themed.isNull() || themed.availableSizes().isEmpty() ? drawnNoticeIcon(kind) : themed;
}

QPixmap noticePixmap(QMessageBox::Icon kind, const QWidget* window)
{
    // Drawn for the screen's scale, so that it stays sharp at 2x.
    const QStyle* style = window != nullptr ? window->style() : QApplication::style();
    const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, window);
    return noticeIcon(kind).pixmap(QSize(size, size), window != nullptr ? window->devicePixelRatioF() : 1.0);
}

void dressNotice(QMessageBox& box, QMessageBox::Icon kind)
{
    box.setWindowIcon(launcherIcon());
    box.setIconPixmap(noticePixmap(kind, &box));
}

QLabel* standardIconLabel(QMessageBox::Icon kind, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(noticePixmap(kind, parent));
    return label;
}

}  // namespace platform
