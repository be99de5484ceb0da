#pragma once
// The desktop's scale as X clients learn it.

#include <QByteArray>

namespace platform {

// Device pixels per point from the root window's X resources (Xft.dpi / 96); 1 without a usable Xft.dpi.
double pixelsPerPointFromResources(const QByteArray& resources);

}  // namespace platform
