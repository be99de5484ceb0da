#include "launch/client_environment.h"
#include "launch/launch.h"
#include "platform/platform.h"

void openRdpFile(const QString& path)
{
    const QString supportFolder = applicationSupportFolder();
    platform::createFolder(supportFolder);
    const QString copy = supportFolder + QStringLiteral("/last.rdp");
    // The client works on a copy, so the opened file itself is never touched. A path that
    // names last.rdp itself, by any spelling, must not be removed: it is the only copy of the file.
    if (path != copy && !platform::sameFile(path, copy)) {
        platform::removeFile(copy);
        platform::copyFile(path, copy);
    }
    QStringList arguments{copy};
    arguments += fixedArgs();
    execWithArgs(arguments);
}
