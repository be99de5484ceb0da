#include "client/core/client_choice.h"

#include <utility>

namespace client {

namespace {

// What the C library searches when PATH is unset, with the usual local folder first.
constexpr std::string_view defaultPath = "/usr/local/bin:/usr/bin:/bin";

bool isSet(std::optional<std::string_view> value)
{
    return value && !value->empty();
}

}  // namespace

DisplayKind displayKind(std::optional<std::string_view> display, std::optional<std::string_view> waylandDisplay)
{
    return isSet(waylandDisplay) && !isSet(display) ? DisplayKind::WaylandWithoutX11 : DisplayKind::X11;
}

std::vector<ClientCandidate> clientCandidates(DisplayKind display)
{
    // xfreerdp3 keeps the contract: 0 when the user closes the window, failures reported within seconds.
    const ClientCandidate x11Freerdp3{"xfreerdp3", ClientFamily::Freerdp3, UserEndSign::ExitStatus, {}};
    const ClientCandidate x11Freerdp2{"xfreerdp", ClientFamily::Freerdp2, UserEndSign::ExitStatus, {}};
    // The SDL client only as a last resort: without console callbacks it shows dialogs of its own and keeps a
    // failed session on screen for 15 s, and a user's close ends it with a failure status.
    const ClientCandidate sdlFreerdp3{"sdl-freerdp3",
                                      ClientFamily::Freerdp3,
                                      UserEndSign::CancelInErrorLog,
                                      {"+force-console-callbacks"}};
    if (display == DisplayKind::WaylandWithoutX11) {
        // The SDL client draws on Wayland itself and gets a title bar through libdecor. The Wayland
        // clients are never run: their window has no title bar on GNOME, a user's close ends them with 1
        // and a lost server with 42, neither of which tells the exit report what happened. The X11 clients
        // cannot open a window here; they stay last so that a machine with nothing else still gets a start
        // and a notice.
        return {sdlFreerdp3, x11Freerdp3, x11Freerdp2};
    }
    return {x11Freerdp3, x11Freerdp2, sdlFreerdp3};
}

std::optional<ClientCandidate> chooseClient(DisplayKind display, const std::vector<std::string>& installed)
{
    for (ClientCandidate& candidate : clientCandidates(display)) {
        for (const std::string& name : installed) {
            if (name == candidate.name) {
                return std::move(candidate);
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> searchFolders(std::optional<std::string_view> path)
{
    std::string_view rest = path ? *path : defaultPath;
    std::vector<std::string> folders;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (folder.starts_with('/')) {
            folders.emplace_back(folder);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

}  // namespace client
