#pragma once
// Which of the two run modes a command line selects.

enum class RunMode { Application, ExitReport };

// Exactly the two arguments "--exited" and a code select the exit report; anything else, the application.
RunMode runModeFor(int argc, const char* const* argv);
