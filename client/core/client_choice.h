#pragma once
// Which FreeRDP client programs to look for, in order, and where.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// FreeRDP 3 reads /args-from:fd:N itself; FreeRDP 2 needs its arguments translated.
enum class ClientFamily { Freerdp3, Freerdp2 };

struct ClientCandidate {
    std::string name;
    ClientFamily family;
};

enum class DisplayKind { X11, WaylandWithoutX11 };

// The desktop the session runs on, from DISPLAY and WAYLAND_DISPLAY (none: unset).
DisplayKind displayKind(std::optional<std::string_view> display, std::optional<std::string_view> waylandDisplay);

// The client programs to try, best first.
std::vector<ClientCandidate> clientCandidates(DisplayKind display);

// The folders of PATH to search (none: unset); only absolute ones, so the working folder never supplies a client.
std::vector<std::string> searchFolders(std::optional<std::string_view> path);

}  // namespace client
