#pragma once
// The adapter's own command line and the argument text the launcher hands over on a descriptor.

#include "contract/contract.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// The most the launcher ever writes; more on the descriptor is not a hand-off from the launcher.
inline constexpr std::size_t maximumArgumentTextBytes = contract::maximumHandOffBytes;

// The descriptor N of a command line of exactly {program, "/args-from:fd:N"}; none for any other shape.
std::optional<int> argumentDescriptor(const std::vector<std::string_view>& commandLine);

// One argument per line ended by "\n"; text after the last "\n" is one more argument, an empty text none.
std::vector<std::string> splitArgumentText(std::string_view text);

}  // namespace client
