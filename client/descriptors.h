#pragma once
// The adapter's descriptors: what it inherits, what it reads, and the pipes it gives the client.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace client {

// Opens the null device on any of descriptors 0, 1 and 2 that is closed, so no pipe can take their numbers.
void openStandardStreams();

// Marks every descriptor above 2 close-on-exec: only what the client is given on purpose reaches it.
void markInheritedDescriptorsCloseOnExec();

// Reads descriptor to end of file and closes it unless it is a standard stream; a read failure or a text
// longer than the launcher sends ends the session as a start failure.
std::string readArgumentText(int descriptor);

// The whole of a small /proc or /sys file (at most about limit bytes), or nothing when it cannot be opened.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit);

// A new close-on-exec pipe already holding bytes, its write end closed; returns the read end. A pipe that
// cannot be made to hold the bytes, or any other failure, ends the session as a start failure.
int pipeHolding(std::string_view bytes);

}  // namespace client
