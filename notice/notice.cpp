#include "notice/notice.h"

QString noticeTitle()
{
    return QStringLiteral("远程电脑");
}

QString proxyAdvice()
{
    return QStringLiteral("连接时请先关掉代理、VPN 或加速器软件，我们的线路国内直连就通，开着反而更慢。");
}

QString retryHint()
{
    return QStringLiteral("回网站「我的电脑」重新点「连接」");
}

namespace {

// Every one of them starts a line in a window: U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(QChar c)
{
    const char16_t unit = c.unicode();
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

}  // namespace

QString boundedServiceText(const QString& text)
{
    constexpr qsizetype longestText = 500;
    constexpr qsizetype mostLines = 20;
    qsizetype end = text.size();
    qsizetype lineBreaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A break that ends the text starts no further line.
        if (isLineBreak(text[i]) && ++lineBreaks == mostLines && i + 1 < text.size()) {
            end = i;
            break;
        }
    }
    if (end > longestText) {
        end = longestText;
        // Half a character would show as a replacement sign.
        if (text[end - 1].isHighSurrogate())
            --end;
    }
    if (end == text.size())
        return text;
    return text.left(end) + QStringLiteral("…");
}

namespace {

// A notice is named by its first line, bounded: a service's error text may stand in it.
QString noticeName(const QString& text)
{
    constexpr qsizetype longestName = 120;
    QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    if (firstLine.size() <= longestName)
        return firstLine;
    return firstLine.left(firstLine[longestName - 1].isHighSurrogate() ? longestName - 1 : longestName)
        + QStringLiteral("…");
}

}  // namespace

platform::AlertAnswer askUser(const QString& text, const QStringList& buttons)
{
    platform::ensureApplication();
    platform::bringToFront();
    platform::traceStep(QStringLiteral("notice shown: ") + noticeName(text));
    const platform::AlertAnswer answer = platform::runAlert(noticeTitle(), text, buttons);
    platform::traceStep(answer.button ? QStringLiteral("notice closed: button %1").arg(*answer.button)
                                      : QStringLiteral("notice closed: no answer"));
    return answer;
}

void alertAndQuit(const QString& text)
{
    // The one default button closes the notice; which way it was closed changes nothing.
    static_cast<void>(askUser(text, {}));
    platform::exitProcess(1);
}
