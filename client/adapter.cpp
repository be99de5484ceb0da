#include "client/adapter.h"

#include "client/child_process.h"
#include "client/client_lookup.h"
#include "client/core/command_line.h"
#include "client/core/freerdp2_arguments.h"
#include "client/descriptors.h"
#include "client/openssl_modules.h"
#include "client/session_end.h"

#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

extern char** environ;

namespace client {

namespace {

std::vector<std::string> ownEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

// FreeRDP 3 reads the same text itself, from a pipe of the adapter's.
ClientStart freerdp3Start(const FoundClient& found, const std::string& argumentText)
{
    ClientStart start;
    start.program = found.path;
    start.argumentPipe = pipeHolding(argumentText);
    start.commandLine = {found.path, "/args-from:fd:" + std::to_string(start.argumentPipe)};
    return start;
}

// FreeRDP 2 takes the arguments on its command line and the password, as one line, on its standard input.
ClientStart freerdp2StartFor(const FoundClient& found, const std::string& argumentText)
{
    const Freerdp2Start translated = freerdp2Start(splitArgumentText(argumentText));
    ClientStart start;
    start.program = found.path;
    start.commandLine.push_back(found.path);
    start.commandLine.insert(start.commandLine.end(), translated.arguments.begin(), translated.arguments.end());
    if (translated.password) {
        start.standardInput = pipeHolding(*translated.password + "\n");
    }
    return start;
}

}  // namespace

void runAdapter(int argc, char** argv)
{
    openStandardStreams();
    const auto descriptor = argumentDescriptor(std::vector<std::string_view>(argv, argv + argc));
    if (!descriptor) {
        refuseCommandLine();
    }
    markInheritedDescriptorsCloseOnExec();
    restoreChildSignal();
    const std::string argumentText = readArgumentText(*descriptor);

    const std::vector<std::string> environment = ownEnvironment();
    const FoundClient found = findClient(environment);
    ClientStart start = found.family == ClientFamily::Freerdp3 ? freerdp3Start(found, argumentText)
                                                               : freerdp2StartFor(found, argumentText);
    start.environment = clientEnvironment(environment, modulesChoiceFor(environment));

    const ClientEnd end = runClient(start);
    endSession(sessionCode(end.end, end.forwarded));
}

}  // namespace client
