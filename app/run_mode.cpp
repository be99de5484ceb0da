/*
 * Tells an exit-report start from a normal one by the command line.
 */
#include "app/run_mode.h"

#include <cstring>

RunMode runModeFor(int argc, const char* const* argv)
{
    // argc counts the program name, so main can read argv[2] as the code.
    if (argc == 3 && std::strcmp(argv[1], "--exited") == 0)
        return RunMode::ExitReport;
    return RunMode::Application;
}
