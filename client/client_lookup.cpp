#include "client/client_lookup.h"

#include "client/core/client_environment.h"
#include "client/core/session_code.h"
#include "client/session_end.h"
#include "client/trace.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace client {

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat status {};
    // Folders can pass the X_OK test as well, so S_ISREG keeps one with the program's name from
    // being taken for it.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> programOnPath(const std::vector<std::string>& environment, const std::string& name)
{
    for (const std::string& folder : searchFolders(environmentValue(environment, "PATH"))) {
        std::string path = folder;
        if (!path.ends_with('/')) {
            path += '/';
        }
        path += name;
        if (isExecutableFile(path)) {
            return path;
        }
    }
    return std::nullopt;
}

FoundClient findClient(const std::vector<std::string>& environment)
{
    const DisplayKind display =
        displayKind(environmentValue(environment, "DISPLAY"), environmentValue(environment, "WAYLAND_DISPLAY"));
    std::vector<std::string> installed;
    for (const ClientCandidate& candidate : clientCandidates(display)) {
        if (programOnPath(environment, candidate.name)) {
            // Names are kept in candidate order and without their paths, so the chosen one is
            // looked up again below.
            installed.push_back(candidate.name);
        }
    }
    if (auto chosen = chooseClient(display, installed)) {
        auto path = programOnPath(environment, chosen->name);
        trace("client chosen: %s (%s)", path->c_str(),
              chosen->family == ClientFamily::Freerdp3 ? "FreeRDP 3" : "FreeRDP 2");
        return {std::move(*path), std::move(*chosen)};
    }
    trace("no FreeRDP client found (xfreerdp3, xfreerdp, sdl-freerdp3)");
    std::fputs("sdl-freerdp: no FreeRDP client found (xfreerdp3, xfreerdp, sdl-freerdp3)\n", stderr);
    // Does not return, so this branch needs no result.
    endSession(clientMissingCode);
}

}  // namespace client
