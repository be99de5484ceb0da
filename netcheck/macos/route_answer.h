#pragma once
// The answer of macOS's route utility (`/sbin/route -n get HOST`), read for the interfaces it names.
// Linux asks the kernel itself (platform::outputInterfaceToward); on macOS the utility's answer is read
// with these.

#include <QByteArray>
#include <QStringList>

// The interface of every line that begins with "interface:" once trimmed, in order, trimmed again;
// none when the answer is not UTF-8. Trimming takes tabs and Unicode space separators, not line breaks.
QStringList routeAnswerInterfaces(const QByteArray& answer);

// True when any interface the answer names is a tunnel by its name.
bool routeAnswerLeadsThroughTunnel(const QByteArray& answer);
