#pragma once
// The sdl-freerdp adapter: keeps the launcher's client contract on top of the machine's FreeRDP client.

namespace client {

// Reads the arguments from the descriptor of /args-from:fd:N, runs the client for the whole session, then
// becomes the exit hook with the session's code; refuses any other command line.
[[noreturn]] void runAdapter(int argc, char** argv);

}  // namespace client
