#pragma once
// The notices' own signs, drawn at whatever size and scale they are asked for: the fallback where the
// desktop's icon theme has none (a KDE without Breeze's icons, a bare X server).

#include <QIcon>
#include <QMessageBox>

namespace platform {

// A warning triangle, a question mark on a disc, or an information disc, drawn for each size asked.
QIcon drawnNoticeIcon(QMessageBox::Icon kind);

}  // namespace platform
