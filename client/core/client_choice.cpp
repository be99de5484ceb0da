#include "client/core/client_choice.h"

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
    std::vector<ClientCandidate> candidates = {
        {"sdl-freerdp3", ClientFamily::Freerdp3},
        {"xfreerdp3", ClientFamily::Freerdp3},
    };
    if (display == DisplayKind::WaylandWithoutX11) {
        candidates.push_back({"wlfreerdp", ClientFamily::Freerdp2});
    }
    candidates.push_back({"xfreerdp", ClientFamily::Freerdp2});
    return candidates;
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
