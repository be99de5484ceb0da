#include "launch/argument_list.h"
#include "launch/client_environment.h"
#include "launch/launch.h"
#include "launch/rdp_file.h"
#include "notice/notice.h"
#include "platform/platform.h"

namespace {

// Far above any real connection file, small enough to read at once.
constexpr qsizetype longestRdpFile = 256 * 1024;

QString userNamed(const RdpConnection& connection)
{
    if (connection.domain && !connection.username->contains(QLatin1Char('\\'))
        && !connection.username->contains(QLatin1Char('@')))
        return *connection.domain + QLatin1Char('\\') + *connection.username;
    return *connection.username;
}

// A file is not vouched for the way a redeemed link is, so the user sees whom it connects to and
// what that computer gets from this one before anything starts.
platform::ConnectQuestion questionFor(const RdpConnection& connection)
{
    const QString server = connection.host + QLatin1Char(':') + QString::number(connection.port);
    QString text = QStringLiteral("这个文件要连接远程电脑 ") + server;
    if (connection.username)
        text += QStringLiteral("，用户名 ") + userNamed(connection);
    text += QStringLiteral("。\n\n连接后，这台电脑的「远程电脑传文件」文件夹和剪贴板会共享给这台远程电脑。"
                           "只打开信得过的人发来的连接文件。");
    platform::ConnectQuestion question{QStringLiteral("远程电脑"), text, QStringLiteral("连接"), QStringLiteral("取消"),
                                       std::nullopt};
    if (!connection.password) {
        question.informativeText += QStringLiteral("\n\n输入这台远程电脑的密码后点「连接」。");
        question.passwordLabel = QStringLiteral("密码");
    }
    return question;
}

}  // namespace

void openRdpFile(const QString& path)
{
    // The client would take the file's "/" lines as options and honour its drive, device and
    // gateway keys, so only the connection it names goes on.
    const std::optional<QByteArray> bytes = platform::readRegularFile(path, longestRdpFile);
    const std::optional<RdpConnection> connection = bytes ? rdpConnectionFrom(*bytes) : std::nullopt;
    if (!connection)
        alertAndQuit(QStringLiteral("这个文件不是可用的远程连接文件。"));

    platform::ensureApplication();
    platform::activateIgnoringOtherApps();
    const platform::ConnectAnswer answer = platform::askToConnect(questionFor(*connection));
    if (answer.choice != platform::ConnectAnswer::Choice::Connect)
        platform::exitProcess(0);
    const QString password = connection->password ? *connection->password : answer.password;
    // One line of the hand-off each: a password that would break the line cannot be handed over.
    if (containsNewlineCharacter(password))
        alertAndQuit(QStringLiteral("无法启动远程桌面组件。"));

    // The file has been read in full already, so opening last.rdp itself replaces it safely. A copy
    // that could not be written would leave the client on an earlier connection than the one asked.
    const QString supportFolder = platform::applicationSupportFolder();
    platform::createFolder(supportFolder);
    const QString copy = supportFolder + QStringLiteral("/last.rdp");
    if (!platform::writePrivateFileAtomically(copy, rdpFileFor(*connection)))
        alertAndQuit(QStringLiteral("无法启动远程桌面组件。"));

    QStringList arguments{copy};
    // The password travels like a link's: only through the hand-off, never in last.rdp.
    if (!password.isEmpty())
        arguments.append(QStringLiteral("/p:") + password);
    arguments += fixedArgs();
    execWithArgs(arguments);
}
