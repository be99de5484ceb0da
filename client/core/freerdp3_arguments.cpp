/*
 * Joins arguments into newline-ended lines, giving up on the whole text at the first argument a
 * line cannot carry.
 */
#include "client/core/freerdp3_arguments.h"

#include <string_view>

namespace client {

namespace {

bool isWhiteSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\v' || character == '\f' || character == '\r';
}

}  // namespace

std::optional<std::string> freerdp3ArgumentText(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        if (argument.empty()) {
            continue;
        }
        // Reading front and back relies on the skip above, since an empty string has neither.
        if (isWhiteSpace(argument.front()) || argument.back() == '\r') {
            return std::nullopt;
        }
        text += argument;
        text += '\n';
    }
    return text;
}

}  // namespace client
