#include "app/delegate.h"
#include "app/run_mode.h"
#include "platform/platform.h"
#include "report/report.h"

int main(int argc, char** argv)
{
    // First of all: the redeem answer will put the password into this process's memory.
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
