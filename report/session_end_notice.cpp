#include "report/session_end_notice.h"

#include "notice/notice.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// The adapter's code for a server certificate the client refused: the pin did not match.
constexpr int certificateRefusedCode = 495;

bool isOneOf(int code, std::initializer_list<int> codes)
{
    for (int candidate : codes) {
        if (candidate == code)
            return true;
    }
    return false;
}

// The text needs a %1, which is where the shared retry hint goes.
QString withRetryHint(const char* text)
{
    return QString::fromUtf8(text).arg(retryHint());
}

}  // namespace

int exitCodeFromText(const char* text)
{
    const char* cursor = text;
    while (std::isspace(static_cast<unsigned char>(*cursor)))
        ++cursor;
    bool negative = false;
    if (*cursor == '+' || *cursor == '-') {
        negative = *cursor == '-';
        ++cursor;
    }
    // Held at 2147483648, one past INT_MAX, so that "-2147483648" keeps its exact value while the
    // same digits without a sign give INT_MAX. The cap also keeps the next multiplication by ten
    // well inside long long.
    long long value = 0;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
        value = value * 10 + (*cursor - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;  // saturated; more digits cannot matter
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool isLongSession(const std::optional<QByteArray>& startText, double now)
{
    if (!startText)
        return false;
    // Text without a leading number reads as 0, which makes the session long for any present-day
    // now. A session of exactly 30 seconds is still short.
    const double start = std::strtod(startText->constData(), nullptr);
    return now - start > 30.0;
}

MachineSlept machineSlept(const std::optional<QByteArray>& startSuspendedText, double nowSuspended)
{
    if (!startSuspendedText || startSuspendedText->isEmpty())
        return MachineSlept::No;
    // A value the launcher did not write says nothing: read as 0, it would count every sleep since boot.
    char* end = nullptr;
    const double startSuspended = std::strtod(startSuspendedText->constData(), &end);
    if (end == startSuspendedText->constData() || *end != '\0' || !std::isfinite(startSuspended))
        return MachineSlept::No;
    // The clocks are read one after the other, so a second is far above their skew and below any real sleep.
    return nowSuspended - startSuspended > 1.0 ? MachineSlept::Yes : MachineSlept::No;
}

std::optional<QString> sessionEndNotice(int code, bool longSession, MachineSlept slept)
{
    if (isOneOf(code, {0, 2, 11, 145}))
        return std::nullopt;
    if (code == 1)
        return withRetryHint("远程电脑那边结束了这次连接（比如正在重启）。\n\n等一两分钟，再%1。");
    if (code == 3)
        return withRetryHint("很久没有操作，连接已自动断开。\n\n%1就能接着用。");
    if (code == 4)
        return withRetryHint("登录等待太久，连接已断开。\n\n请%1。");
    if (code == 5)
        return withRetryHint("这台远程电脑在别处被连上了，这里已自动断开。\n\n想在这里接着用，%1。");
    if (isOneOf(code, {10, 132, 134, 148, 149, 152, 154, 155, 157}))
        return withRetryHint(
            "登录远程电脑失败（密码不对）。\n\n如果刚重置过密码或重装过系统，等一两分钟再%1；还不行请联系客服。");
    if (isOneOf(code, {131, 133, 139, 140, 141, 142, 143, 147, 150})) {
        // The remote side dropped the session while this machine slept: neither the network nor a proxy is
        // to blame, so no proxy advice.
        if (slept == MachineSlept::Yes)
            return withRetryHint("这台电脑刚才睡眠了，和远程电脑的连接已经断开。\n\n请%1。");
        if (longSession)
            return QStringLiteral("和远程电脑的连接断了（可能是网络不稳，或远程电脑在重启）。\n\n请%"
                                  "1；一直连不上请联系客服。\n\n%2")
                .arg(retryHint(), proxyAdvice());
        return QStringLiteral("连不上远程电脑。\n\n可能是远程电脑正在开机或重启，或者这边网络不通。请等一两分钟，再%"
                              "1；一直连不上请联系客服。\n\n%2")
            .arg(retryHint(), proxyAdvice());
    }
    if (code == 135)
        return QStringLiteral("登录失败次数太多，账号被暂时锁住了。\n\n请 30 分钟后再试，或联系客服。");
    if (code == 160)
        return withRetryHint("远程电脑正在开机。\n\n请等一两分钟，再%1。");
    // Not a network problem, so no proxy advice: someone else answered at the computer's address.
    if (code == certificateRefusedCode)
        return withRetryHint("无法确认这台远程电脑的身份，为了安全没有连接。\n\n请%1；一直这样请联系客服。");
    return QStringLiteral("连接意外断开（代码 %1）。\n\n请%2；反复出现请联系客服，并告诉客服这个代码。")
        .arg(QString::number(code), retryHint());
}
