#include "client/client_lookup.h"

#include "client/core/client_environment.h"
#include "client/core/session_code.h"
#include "client/session_end.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace client {

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> programOnPath(const std::vector<std::string>& environment, const std::string& name)
{
    for (const std::string& folder : searchFolders(environmentValue(environment, "PATH"))) {
        std::string path = folder.ends_with('/') ? folder + name : folder + "/" + name;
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
    for (const ClientCandidate& candidate : clientCandidates(display)) {
        if (auto path = programOnPath(environment, candidate.name)) {
            return {std::move(*path), candidate.family};
        }
    }
    std::fputs("sdl-freerdp: no FreeRDP client found (sdl-freerdp3, xfreerdp3, xfreerdp)\n", stderr);
    endSession(clientMissingCode);
}

}  // namespace client
