#pragma once
// How the desktop's open request reaches the launcher on Linux: the desktop entry passes the link or
// file as a command-line argument.

#include "platform/platform.h"

namespace platform {

// Every argument after the program name that is an absolute path, a file: URL or a URL with a scheme,
// in order; anything else is ignored.
std::vector<OpenItem> openItemsFromArguments(int argc, char** argv);

}  // namespace platform
