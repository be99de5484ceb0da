/*
 * Parses the two textual forms in which arguments reach the adapter: a command line that only
 * names a descriptor, and the newline-separated text of the arguments. Neither function reads a
 * descriptor itself.
 */
#include "client/core/command_line.h"

#include <charconv>
#include <climits>

namespace client {

std::optional<int> argumentDescriptor(const std::vector<std::string_view>& commandLine)
{
    if (commandLine.size() != 2 || !commandLine[1].starts_with(contract::argumentsFromDescriptor)) {
        return std::nullopt;
    }
    const std::string_view number = commandLine[1].substr(contract::argumentsFromDescriptor.size());
    // Only plain decimal digits: no sign, no spaces, nothing after the number.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int descriptor = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), descriptor);
    // Digits alone can still overflow: 99999999999 does not fit an int and gives none.
    if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return descriptor;
}

std::vector<std::string> splitArgumentText(std::string_view text)
{
    std::vector<std::string> arguments;
    // A newline ends an argument, so "a\n\nb\n" gives "a", "" and "b": the blank line is kept,
    // while the final newline adds nothing.
    while (!text.empty()) {
        const std::size_t lineEnd = text.find('\n');
        if (lineEnd == std::string_view::npos) {
            arguments.emplace_back(text);
            break;
        }
        arguments.emplace_back(text.substr(0, lineEnd));
        text.remove_prefix(lineEnd + 1);
    }
    return arguments;
}

}  // namespace client
