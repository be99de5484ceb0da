// The trace a support request asks for: silent unless QUENLARK_LOG names a file, then one line a step.
#include "contract/contract.h"
#include "platform/platform.h"

#include <cstring>

namespace platform {

void traceStep(const QString& step)
{
    const QByteArray text = step.toUtf8();
    // The program's name with its version: support must know which build wrote the line.
    contract::appendTraceLine("quenlark " QUENLARK_BUILD_VERSION,
                              std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

void traceFailure(const QString& step, int error)
{
    traceStep(step + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace platform
