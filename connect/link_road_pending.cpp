// Placeholder until the link check exists: every link is refused.
#include "connect/connect.h"

#include "app/services.h"

void openConnectionLink(const std::optional<QString>&)
{
    alertAndQuit(QStringLiteral("连接链接不正确，请回网站重新点「连接」。"));
}
