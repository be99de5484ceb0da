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

platform::AlertAnswer askUser(const QString& text, const QStringList& buttons)
{
    platform::ensureApplication();
    platform::activateIgnoringOtherApps();
    return platform::runAlert(noticeTitle(), text, buttons);
}

void alertAndQuit(const QString& text)
{
    // The one default button closes the notice; which way it was closed changes nothing.
    static_cast<void>(askUser(text, {}));
    platform::exitProcess(1);
}
