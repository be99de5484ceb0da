#pragma once
// Whether this process runs in a desktop session at all, told from its environment alone.

namespace platform {

// True when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set and not empty: only then can a window
// be shown or an address be opened.
bool desktopSessionAvailable();

}  // namespace platform
