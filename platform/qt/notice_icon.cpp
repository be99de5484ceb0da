#include "platform/qt/notice_icon.h"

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

void dressNotice(QMessageBox& box, QMessageBox::Icon kind)
{
    box.setWindowIcon(launcherIcon());
    box.setIcon(kind);
}

QLabel* standardIconLabel(QMessageBox::Icon kind, QWidget* parent)
{
    // The style's icon and the size a QMessageBox picks for kind.
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    switch (kind) {
    case QMessageBox::Warning:
        pixmap = QStyle::SP_MessageBoxWarning;
        break;
    case QMessageBox::Critical:
        pixmap = QStyle::SP_MessageBoxCritical;
        break;
    case QMessageBox::Question:
        pixmap = QStyle::SP_MessageBoxQuestion;
        break;
    default:
        break;
    }
    QStyle* style = parent != nullptr ? parent->style() : QApplication::style();
    const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, parent);
    auto* label = new QLabel(parent);
    label->setPixmap(style->standardIcon(pixmap, nullptr, parent).pixmap(size, size));
    return label;
}

}  // namespace platform
