#include "client/adapter.h"

#include "client/child_process.h"
#include "client/client_lookup.h"
#include "client/core/command_line.h"
#include "client/core/freerdp2_arguments.h"
#include "client/core/freerdp3_arguments.h"
#include "client/core/session_record.h"
#include "client/descriptors.h"
#include "client/openssl_modules.h"
#include "client/session_end.h"
#include "client/trace.h"
#include "contract/contract.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

extern char** environ;

namespace client {

namespace {

// Copies environ, which ends with a null pointer, so that the client lookup and the client's
// environment start from the same list.
std::vector<std::string> ownEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

// FreeRDP 3 reads the arguments itself, from a pipe of the adapter's, in the line form it understands.
ClientStart freerdp3Start(const FoundClient& found, const std::string& argumentText)
{
    std::vector<std::string> arguments = splitArgumentText(argumentText);
    arguments.insert(arguments.end(), found.client.addedArguments.begin(), found.client.addedArguments.end());
    const auto text = freerdp3ArgumentText(arguments);
    if (!text) {
        trace("FreeRDP 3 cannot read an argument from a descriptor (white space first or carriage return last)");
        std::fputs("sdl-freerdp: an argument starts with white space or ends with a carriage return, which FreeRDP 3 "
                   "cannot read from a descriptor\n",
                   stderr);
        endSession(clientNotStartedCode);
    }
    ClientStart start;
    start.program = found.path;
    start.userEnd = found.client.userEnd;
    start.argumentPipe = pipeHolding(*text);
    start.commandLine = {found.path,
                         std::string(contract::argumentsFromDescriptor) + std::to_string(start.argumentPipe)};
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
    // Without a password standardInput stays -1 and the client keeps the adapter's own standard
    // input.
    if (translated.password) {
        start.standardInput = pipeHolding(*translated.password + "\n");
    }
    return start;
}

}  // namespace

void runAdapter(int argc, char** argv)
{
    ignoreBrokenPipeSignal();
    openStandardStreams();
    const auto descriptor = argumentDescriptor(std::vector<std::string_view>(argv, argv + argc));
    if (!descriptor) {
        refuseCommandLine();
    }
    markInheritedDescriptorsCloseOnExec();
    restoreChildSignal();
    const std::string argumentText = readArgumentText(*descriptor);
    // Only the size: the text holds the password.
    trace("arguments read: %zu bytes", argumentText.size());

    const std::vector<std::string> environment = ownEnvironment();
    const FoundClient found = findClient(environment);
    ClientStart start = found.client.family == ClientFamily::Freerdp3 ? freerdp3Start(found, argumentText)
                                                                      : freerdp2StartFor(found, argumentText);
    start.environment = clientEnvironment(environment, modulesChoiceFor(environment));
    start.serverAddress = serverAddress(splitArgumentText(argumentText));

    trace("starting %s", start.program.c_str());
    const ClientEnd end = runClient(start);
    const int code = sessionCode(end.end, end.forwarded, end.cancel, end.certificate, end.byAdapter);
    if (end.end.kind == ChildEndKind::Exited) {
        trace("client ended: exit status %d%s%s, code %d", end.end.value,
              end.cancel == CancelLogged::Yes ? ", cancel logged" : "",
              end.certificate == CertificateRefusalLogged::Yes ? ", certificate refused" : "", code);
    } else {
        trace("client ended: signal %d (%s)%s, code %d", end.end.value, strsignal(end.end.value),
              end.forwarded.contains(end.end.value) ? ", passed on by the adapter" : "", code);
    }
    endSession(code);
}

}  // namespace client
