#pragma once
// The launcher's icon and the standard icons of the notices, shared by every notice window.

#include <QIcon>
#include <QLabel>
#include <QMessageBox>

namespace platform {

// The launcher's icon at every size the hicolor theme holds, built into the program.
QIcon launcherIcon();
// The sign of a notice of kind (Warning, Question): the icon theme's, or the bundle's drawn one.
QIcon noticeIcon(QMessageBox::Icon kind);
// Gives the notice the launcher's window icon and the sign of its kind.
void dressNotice(QMessageBox& box, QMessageBox::Icon kind);
// The sign of kind as a message box shows it, for a dialog of its own.
QLabel* standardIconLabel(QMessageBox::Icon kind, QWidget* parent);

}  // namespace platform
