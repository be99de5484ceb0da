#include "client/core/freerdp2_arguments.h"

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

}  // namespace

Freerdp2Start freerdp2Start(const std::vector<std::string>& arguments)
{
    Freerdp2Start start;
    for (const std::string& argument : arguments) {
        if (const auto password = passwordValue(argument)) {
            start.password = std::string(*password);
        } else {
            start.arguments.push_back(argument);
        }
    }
    // "force" makes the client read the password from its standard input before it connects, as one line.
    start.arguments.emplace_back("/from-stdin:force");
    return start;
}

}  // namespace client
