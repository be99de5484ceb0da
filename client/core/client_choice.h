#pragma once
// Which FreeRDP client keeps the launcher's contract best, from the clients a machine has.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// FreeRDP 3 reads /args-from:fd:N itself; FreeRDP 2 needs its arguments translated.
enum class ClientFamily { Freerdp3, Freerdp2 };

// How a session the user closed shows when the client ends. The SDL client of FreeRDP 3.10 exits 131 (or 1)
// on a close from the window manager, as on a lost connection; only its error log tells them apart.
enum class UserEndSign { ExitStatus, CancelInErrorLog };

struct ClientCandidate {
    std::string name;
    ClientFamily family;
    UserEndSign userEnd = UserEndSign::ExitStatus;
    std::vector<std::string> addedArguments;  // after the launcher's own
};

enum class DisplayKind { X11, WaylandWithoutX11 };

// The desktop the session runs on, from DISPLAY and WAYLAND_DISPLAY (none: unset).
DisplayKind displayKind(std::optional<std::string_view> display, std::optional<std::string_view> waylandDisplay);

// The client programs to try, best first.
std::vector<ClientCandidate> clientCandidates(DisplayKind display);

// The best of the installed client programs (by name) for this desktop; none when none of them will do.
std::optional<ClientCandidate> chooseClient(DisplayKind display, const std::vector<std::string>& installed);

// The folders of PATH to search (none: unset); only absolute ones, so the working folder never supplies a client.
std::vector<std::string> searchFolders(std::optional<std::string_view> path);

}  // namespace client
