#pragma once
// FreeRDP 2 has no /args-from: its arguments go on the command line, so the password must not.

#include <optional>
#include <string>
#include <vector>

namespace client {

struct Freerdp2Start {
    std::vector<std::string> arguments;   // the client's arguments after its program name
    std::optional<std::string> password;  // the line its standard input must hold; none: no password given
};

// The arguments without any password option and with a bracketed server's port as /port:, with
// /from-stdin:force appended; the last password given wins.
Freerdp2Start freerdp2Start(const std::vector<std::string>& arguments);

}  // namespace client
