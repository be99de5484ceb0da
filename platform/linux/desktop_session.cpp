/*
 * Reads the environment afresh on each call, keeping no result, and counts a variable set to
 * nothing as unset.
 */
#include "platform/linux/desktop_session.h"

#include <cstdlib>

namespace platform {
namespace {

bool hasEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool desktopSessionAvailable()
{
    return hasEnvironment("DISPLAY") || hasEnvironment("WAYLAND_DISPLAY") || hasEnvironment("QT_QPA_PLATFORM");
}

}  // namespace platform
