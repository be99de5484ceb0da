#pragma once
// FreeRDP 3 reads /args-from:fd:N one argument a line, verbatim: an empty line ends the list (the rest is
// dropped without a word), a line that starts with white space is misread and a trailing "\r" is cut off.

#include <optional>
#include <string>
#include <vector>

namespace client {

// The text a FreeRDP 3 client reads as exactly these arguments, empty ones left out (they mean nothing and
// would end the list); none when an argument starts with white space or ends with "\r", which no line can carry.
std::optional<std::string> freerdp3ArgumentText(const std::vector<std::string>& arguments);

}  // namespace client
