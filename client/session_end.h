#pragma once
// The two ways the adapter ends.

namespace client {

// Replaces the adapter with $QUENLARK_EXIT_HOOK --exited <code> in the environment the adapter started with,
// the user's own XDG_CONFIG_HOME given back (hookEnvironment); without a usable hook, says so on standard
// error and exits.
[[noreturn]] void endSession(int code);

// Ends at once, without the exit hook: the command line is not the one the launcher gives.
[[noreturn]] void refuseCommandLine();

}  // namespace client
