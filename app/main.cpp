#include "app/delegate.h"
#include "app/run_mode.h"
#include "platform/platform.h"
#include "report/report.h"

int main(int argc, char** argv)
{
    // Before anything else: the redeem answer will bring the password into this memory, and a package
    // upgrade may rename a new launcher over this one while a question waits.
    platform::keepMemoryPrivate();
    platform::resolveExecutablePath();
    platform::silenceDiagnostics();
    if (runModeFor(argc, argv) == RunMode::ExitReport) {
        reportSessionEnd(argv[2]);
        return 0;
    }
    Delegate delegate;
    return platform::runApplication(delegate, argc, argv);
}
