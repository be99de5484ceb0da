#include "client/session_end.h"

#include "client/child_process.h"
#include "client/core/client_environment.h"
#include "client/core/session_code.h"
#include "client/session_record_file.h"
#include "client/trace.h"
#include "contract/contract.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

extern char** environ;

namespace client {

namespace {

// sysexits' EX_USAGE: the adapter was started the wrong way.
constexpr int usageStatus = 64;

}  // namespace

void endSession(int code)
{
    // The session is over: a launcher given a link to its computer now starts a new one.
    withdrawSession();
    const char* hook = std::getenv(contract::exitHookVariable);
    if (hook == nullptr || *hook == '\0') {
        trace("no exit hook (QUENLARK_EXIT_HOOK) to report code %d to", code);
        std::fprintf(stderr, "sdl-freerdp: no exit hook (QUENLARK_EXIT_HOOK) to report code %d to\n", code);
        std::exit(statusWithoutHook(code));
    }
    const std::string codeText = std::to_string(code);
    char exitedOption[] = "--exited";
    char* const arguments[] = {const_cast<char*>(hook), exitedOption, const_cast<char*>(codeText.c_str()), nullptr};
    // The adapter never changes its own environment, so environ is still the one it was started with.
    std::vector<std::string> started;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        started.emplace_back(*entry);
    }
    const std::vector<std::string> environment = hookEnvironment(started);
    std::vector<char*> entries;
    entries.reserve(environment.size() + 1);
    for (const std::string& entry : environment) {
        entries.push_back(const_cast<char*>(entry.c_str()));
    }
    entries.push_back(nullptr);
    trace("reporting code %d: running %s --exited %d", code, hook, code);
    restoreBrokenPipeSignal();
    execve(hook, arguments, entries.data());
    const int error = errno;
    trace("cannot run the exit hook %s: %s (code %d)", hook, std::strerror(error), code);
    errno = error;
    // Nor may the message below end the adapter with another status than the one it means to exit with.
    ignoreBrokenPipeSignal();
    std::fprintf(stderr, "sdl-freerdp: cannot run the exit hook %s: %s (code %d)\n", hook, std::strerror(errno), code);
    std::exit(statusWithoutHook(code));
}

void refuseCommandLine()
{
    trace("started without /args-from:fd:N, refused");
    std::fputs("usage: sdl-freerdp /args-from:fd:N (the arguments, one a line, on descriptor N)\n", stderr);
    std::exit(usageStatus);
}

}  // namespace client
