// The exit report's code text on arbitrary bytes: the code is what atoi would read, saturated at
// the ends of the 32-bit range; exactly the normal ends are silent; every notice is filled (no
// placeholder left) and the unexpected-disconnection notice names the code.
//
// Input layout: the code text up to the first NUL byte; the bytes after it, if any, are the
// QUENLARK_START text.
#include "fuzz/fuzz_check.h"
#include "report/session_end_notice.h"

#include <QByteArray>
#include <QString>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// strtol reads what atoi reads and reports overflow by saturating, which is the rule wanted here.
int referenceCode(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool isListed(int code)
{
    for (const int listed : {0,   1,   2,   3,   4,   5,   10,  11,  131, 132, 133, 134, 135, 139, 140,
                             141, 142, 143, 145, 147, 148, 149, 150, 152, 154, 155, 157, 160, 495})
        if (listed == code)
            return true;
    return false;
}

void checkNotice(int code, bool longSession)
{
    const std::optional<QString> notice = sessionEndNotice(code, longSession);
    const bool silent = code == 0 || code == 2 || code == 11 || code == 145;
    FUZZ_CHECK(notice.has_value() != silent);
    if (!notice)
        return;
    FUZZ_CHECK(!notice->isEmpty());
    FUZZ_CHECK(!notice->contains(QLatin1String("%1")) && !notice->contains(QLatin1String("%2"))
               && !notice->contains(QLatin1String("%@")) && !notice->contains(QLatin1String("%d")));
    if (!isListed(code))
        FUZZ_CHECK(
            notice->startsWith(QStringLiteral("连接意外断开（代码 ") + QString::number(code) + QStringLiteral("）。")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype end = bytes.indexOf('\0');
    const QByteArray codeText = end < 0 ? bytes : bytes.left(end);
    const std::optional<QByteArray> startText = end < 0 ? std::nullopt : std::optional<QByteArray>(bytes.mid(end + 1));

    const int code = exitCodeFromText(codeText.constData());
    FUZZ_CHECK(code == referenceCode(codeText.constData()));

    const bool longSession = isLongSession(startText, 1.7e9);
    checkNotice(code, longSession);
    checkNotice(code, !longSession);
    // The session's length matters only to the two connection-failure notices.
    const bool connectionFailure =
        code == 131 || code == 133 || (code >= 139 && code <= 143) || code == 147 || code == 150;
    if (!connectionFailure) {
        FUZZ_CHECK(sessionEndNotice(code, true) == sessionEndNotice(code, false));
        FUZZ_CHECK(sessionEndNotice(code, longSession, MachineSlept::Yes) == sessionEndNotice(code, longSession));
    }
    return 0;
}
