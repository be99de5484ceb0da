// Placeholder until the RDP-file road exists: the file is refused like a bad link.
#include "launch/launch.h"

#include "app/services.h"

void openRdpFile(const QString&)
{
    alertAndQuit(QStringLiteral("连接链接不正确，请回网站重新点「连接」。"));
}
