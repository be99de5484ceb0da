// quenlark-notice: shows one notice or question the launcher hands over on standard input and writes
// the answer to standard output. It alone of the bundle loads the GUI toolkit, and only the launcher
// starts it, when a window must be shown.
#include "platform/platform.h"
#include "platform/window_request/window_request.h"

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QByteArray answerTo(const platform::WindowRequest& request)
{
    if (request.kind == platform::WindowRequest::Kind::Question)
        return platform::encodeConnectAnswer(platform::askToConnect(request.question));
    if (request.activate)
        platform::bringToFront();
    return platform::encodeAlertAnswer(
        platform::runAlert(request.messageText, request.informativeText, request.buttons));
}

}  // namespace

int main(int argc, char** argv)
{
    // The file question's answer is the password the user types: no core file may keep it, and no other
    // process of the user's may read it from this one's memory.
    ::prctl(PR_SET_DUMPABLE, 0);
    // A window whose launcher is gone has no one to give its answer to.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    platform::silenceDiagnostics();
    // The client adapter's sign while its client reconnects: it lives as long as its input.
    if (argc == 2 && std::string_view(argv[1]) == "--reconnecting") {
        platform::runReconnectingSign(STDIN_FILENO, STDOUT_FILENO);
        std::_Exit(0);
    }
    // The toolkit first: the launcher may start this program before it knows what to show.
    platform::ensureApplication();
    const std::optional<platform::WindowRequest> request =
        platform::decodeWindowRequest(platform::receiveToEnd(STDIN_FILENO));
    if (!request)
        return 2;
    const bool hadToken = std::getenv("XDG_ACTIVATION_TOKEN") != nullptr;
    QByteArray answer = answerTo(*request);
    // Qt's Wayland window takes the token and removes it from this process's environment; the launcher's
    // copy must go too, or the client would be handed a spent one.
    if (hadToken && std::getenv("XDG_ACTIVATION_TOKEN") == nullptr)
        answer = platform::withActivationTokenUsed(answer);
    static_cast<void>(platform::sendAll(STDOUT_FILENO, answer));
    // Leaves at once, as the launcher does: the launcher reads the answer to the end, which comes only when this
    // process is gone, and the toolkit's teardown (its accessibility bridge among it) may wait on the bus.
    std::_Exit(0);
}
