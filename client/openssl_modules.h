#pragma once
// Where the client's OpenSSL provider modules are.

#include "client/core/client_environment.h"

#include <string>
#include <vector>

namespace client {

// What OPENSSL_MODULES must become for the client, looking at the folder the launcher named and the system's.
ModulesChoice modulesChoiceFor(const std::vector<std::string>& environment);

}  // namespace client
