#pragma once
// Finding the machine's FreeRDP client.

#include "client/core/client_choice.h"

#include <optional>
#include <string>
#include <vector>

namespace client {

struct FoundClient {
    std::string path;
    ClientCandidate client;
};

// The best client on PATH for this desktop; when there is none, ends the session with the missing-client code.
FoundClient findClient(const std::vector<std::string>& environment);

// The first executable file called name in the folders of PATH; none when there is none.
std::optional<std::string> programOnPath(const std::vector<std::string>& environment, const std::string& name);

}  // namespace client
