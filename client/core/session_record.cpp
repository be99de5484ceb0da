/*
 * Gathers what a session record needs and writes it as text: the server from the client's
 * arguments, and a start mark cut from a process's stat text. The mark stands beside the adapter's
 * process number because the system reuses such numbers.
 */
#include "client/core/session_record.h"

namespace client {

std::optional<std::string> serverAddress(const std::vector<std::string>& arguments)
{
    std::optional<std::string> address;
    for (const std::string& argument : arguments) {
        if (argument.starts_with("/v:")) {
            // Later matches overwrite earlier ones; a bare "/v:" gives an empty address, not none.
            address = argument.substr(3);
        }
    }
    return address;
}

std::optional<std::string> startMarkFromStat(std::string_view stat)
{
    // The command name in parentheses may hold spaces and parentheses: the fields follow its last ")".
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string_view::npos) {
        return std::nullopt;
    }
    // For "42 (a) b) S 1" the rest begins at " S 1", so S is field 3, where the count starts.
    std::string_view rest = stat.substr(nameEnd + 1);
    // Field 22 is the 20th after the name (field 2).
    for (int field = 3; field <= 22; ++field) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        if (field == 22) {
            return std::string(rest.substr(0, end));
        }
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::optional<std::string> sessionRecordText(std::string_view address, long adapter, std::string_view adapterMark,
                                             long client)
{
    // Checked before any text is built, since a break would make the address spill into a line of
    // its own.
    if (address.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string text = "address=";
    text.append(address);
    text += "\nadapter=" + std::to_string(adapter);
    text += "\nstarted=";
    text.append(adapterMark);
    text += "\nclient=" + std::to_string(client) + "\n";
    return text;
}

}  // namespace client
