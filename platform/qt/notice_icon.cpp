#include "platform/qt/notice_icon.h"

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

}  // namespace platform
