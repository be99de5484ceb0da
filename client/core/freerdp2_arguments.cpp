#include "client/core/freerdp2_arguments.h"

#include <string>
#include <string_view>

namespace client {

namespace {

// FreeRDP 2 reads "/p:", "-p:" and "+p:" alike as the password; every one of them must go.
std::optional<std::string_view> passwordValue(std::string_view argument)
{
    if (argument.size() < 3 || argument.substr(1, 2) != "p:") {
        return std::nullopt;
    }
    const char sigil = argument[0];
    if (sigil != '/' && sigil != '-' && sigil != '+') {
        return std::nullopt;
    }
    return argument.substr(3);
}

// FreeRDP 2 reads the address of "/v:[address]:port" but not its port (it connects to port 0); it
// takes the port from /port: instead. FreeRDP 3 reads both, so the hand-off keeps the one form.
bool appendBracketedServer(const std::string& argument, std::vector<std::string>& arguments)
{
    if (!argument.starts_with("/v:[")) {
        return false;
    }
    const std::size_t end = argument.find("]:");
    if (end == std::string::npos) {
        return false;
    }
    arguments.push_back(argument.substr(0, end + 1));
    arguments.push_back("/port:" + argument.substr(end + 2));
    return true;
}

}  // namespace

Freerdp2Start freerdp2Start(const std::vector<std::string>& arguments)
{
    Freerdp2Start start;
    for (const std::string& argument : arguments) {
        if (const auto password = passwordValue(argument)) {
            start.password = std::string(*password);
        } else if (!appendBracketedServer(argument, start.arguments)) {
            start.arguments.push_back(argument);
        }
    }
    // "force" makes the client read the password from its standard input before it connects, as one line.
    start.arguments.emplace_back("/from-stdin:force");
    return start;
}

}  // namespace client
