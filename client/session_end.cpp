#include "client/session_end.h"

#include "client/core/session_code.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace client {

namespace {

// sysexits' EX_USAGE: the adapter was started the wrong way.
constexpr int usageStatus = 64;

}  // namespace

void endSession(int code)
{
    const char* hook = std::getenv("QUENLARK_EXIT_HOOK");
    if (hook == nullptr || *hook == '\0') {
        std::fprintf(stderr, "sdl-freerdp: no exit hook (QUENLARK_EXIT_HOOK) to report code %d to\n", code);
        std::exit(statusWithoutHook(code));
    }
    const std::string codeText = std::to_string(code);
    char exitedOption[] = "--exited";
    char* const arguments[] = {const_cast<char*>(hook), exitedOption, const_cast<char*>(codeText.c_str()), nullptr};
    // The adapter never changes its own environment, so environ is still the one it was started with.
    execv(hook, arguments);
    std::fprintf(stderr, "sdl-freerdp: cannot run the exit hook %s: %s (code %d)\n", hook, std::strerror(errno), code);
    std::exit(statusWithoutHook(code));
}

void refuseCommandLine()
{
    std::fputs("usage: sdl-freerdp /args-from:fd:N (the arguments, one a line, on descriptor N)\n", stderr);
    std::exit(usageStatus);
}

}  // namespace client
