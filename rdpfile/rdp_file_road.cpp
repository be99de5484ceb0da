// The file road, from a file the desktop opened with the launcher to the client, step after step:
//   1. read the file (a regular file, bounded in size, without waiting) and keep only the connection it names
//      (rdp_file), or the notice that it is no connection file;
//   2. ask the user, naming the server and the account the client will use, with a user name field when the
//      file names no account and a password field when it has no password; declining ends the road;
//   3. write this start's own copy of the connection, and last.rdp, the record of the last accepted file;
//   4. execWithArgs (client_start) with the copy, the password and the fixed options.
#include "launch/argument_list.h"
#include "launch/launch.h"
#include "launch/safe_value.h"
#include "notice/notice.h"
#include "platform/platform.h"
#include "rdpfile/rdp_file.h"
#include "rdpfile/rdpfile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <optional>

namespace {

// Far above any real connection file, small enough to read at once.
constexpr qsizetype longestRdpFile = 256 * 1024;

// A file is not vouched for the way a redeemed link is, so the user sees whom it connects to and
// what that computer gets from this one before anything starts.
platform::ConnectQuestion questionFor(const RdpConnection& connection)
{
    const QString server = connection.host + QLatin1Char(':') + QString::number(connection.port);
    QString text = QStringLiteral("这个文件要连接远程电脑 ") + server;
    if (connection.username)
        text += QStringLiteral("，用户名 ") + *connection.username;
    else if (connection.domain)
        text += QStringLiteral("，域 ") + *connection.domain;
    text += QStringLiteral("。\n\n连接后，这台电脑的「远程电脑传文件」文件夹和剪贴板会共享给这台远程电脑。"
                           "只打开信得过的人发来的连接文件。");
    platform::ConnectQuestion question{QStringLiteral("远程电脑"), text,         QStringLiteral("连接"),
                                       QStringLiteral("取消"),     std::nullopt, std::nullopt};
    // A file without an account leaves the name to the user: left to each client, one would log in as
    // the local account, another would fail, a third would never end.
    if (!connection.username) {
        question.userNameLabel = QStringLiteral("用户名");
        question.informativeText += connection.password
            ? QStringLiteral("\n\n输入登录这台远程电脑的用户名后点「连接」。")
            : QStringLiteral("\n\n输入登录这台远程电脑的用户名和密码后点「连接」。");
    } else if (!connection.password) {
        question.informativeText += QStringLiteral("\n\n输入这台远程电脑的密码后点「连接」。");
    }
    if (!connection.password)
        question.passwordLabel = QStringLiteral("密码");
    return question;
}

// Each start hands its client a copy of its own: the client reads it only after two execs, by which
// time another file's start could have replaced a shared one. The name begins with this process's id,
// which the client's start keeps until the session's end notice is gone.
QString copyNameForThisStart()
{
    return QStringLiteral("%1-%2.rdp")
        .arg(platform::processId())
        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

// The id of the start that wrote a copy, for names of the two forms the launcher gives one: its own
// (<id>-<8 hex>.rdp) and that of its temporary file while it is written (…rdp.XXXXXX); none for any other.
std::optional<qint64> writerOfCopy(const QString& name)
{
    static const QRegularExpression copyName(
        QStringLiteral("^([1-9][0-9]{0,9})-[0-9a-f]{8}\\.rdp(\\.[A-Za-z0-9]{6})?$"));
    const QRegularExpressionMatch match = copyName.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// A copies folder that is not a folder of its own (a link to the user's documents, a file) would take the
// clean-up and the copy elsewhere: whatever stands there is replaced, never followed.
void makeCopiesFolder(const QString& copiesFolder)
{
    if (platform::entryKind(copiesFolder) == platform::EntryKind::Folder)
        return;
    if (platform::entryKind(copiesFolder) != platform::EntryKind::Missing) {
        platform::traceStep(QStringLiteral("file road: %1 is no folder of its own, replaced").arg(copiesFolder));
        platform::removePath(copiesFolder);
    }
    platform::createFolder(copiesFolder);
}

// A copy is needed until its start's process ends, so only copies of ended processes go, the remains
// of an interrupted write among them. Anything the launcher did not name, and anything but a regular
// file, is not the launcher's and stays.
void removeCopiesOfEndedStarts(const QString& copiesFolder, const QString& openedPath)
{
    if (platform::entryKind(copiesFolder) != platform::EntryKind::Folder)
        return;
    const QString opened = QFileInfo(openedPath).canonicalFilePath();
    for (const QString& name : platform::entryNames(copiesFolder)) {
        const std::optional<qint64> writer = writerOfCopy(name);
        if (!writer || platform::processExists(*writer))
            continue;
        const QString path = copiesFolder + QLatin1Char('/') + name;
        // A copy opened as a file is read already, but the opened file is never changed.
        if (QFileInfo(path).canonicalFilePath() != opened)
            platform::removeRegularFile(path);
    }
}

// Names the rule the typed name broke: its characters, or its length.
QString typedUsernameNotice(const QString& typed)
{
    if (safeCharacters(typed) && typed.size() > longestSafeValue)
        return QStringLiteral("用户名最多 %1 个字符。请重新打开这个文件，再输入用户名。").arg(longestSafeValue);
    return QStringLiteral("用户名只能由英文字母、数字和 . - _ : @ \\ 组成。请重新打开这个文件，再输入用户名。");
}

}  // namespace

void openRdpFile(const QString& path)
{
    // The client would take the file's "/" lines as options and honour its drive, device and
    // gateway keys, so only the connection it names goes on.
    platform::traceStep(QStringLiteral("file road: opening %1").arg(path));
    const platform::Result<QByteArray> bytes = platform::readRegularFile(path, longestRdpFile);
    if (!bytes)
        platform::traceStep(QStringLiteral("file road: file refused: ") + bytes.failureReason());
    const std::optional<RdpConnection> connection = bytes ? rdpConnectionFrom(*bytes) : std::nullopt;
    if (bytes && !connection)
        platform::traceStep(QStringLiteral("file road: file refused: it names no usable connection"));
    if (!connection)
        alertAndQuit(QStringLiteral("这个文件不是可用的远程连接文件。"));
    platform::traceStep(
        QStringLiteral("file road: connection to %1:%2, %3%4")
            .arg(connection->host)
            .arg(connection->port)
            .arg(connection->password ? QStringLiteral("password in the file") : QStringLiteral("password asked for"),
                 connection->username ? QString() : QStringLiteral(", user name asked for")));

    platform::ensureApplication();
    platform::bringToFront();
    const platform::ConnectAnswer answer = platform::askToConnect(questionFor(*connection));
    if (answer.choice != platform::ConnectAnswer::Choice::Connect) {
        platform::traceStep(answer.choice == platform::ConnectAnswer::Choice::Decline
                                ? QStringLiteral("file road: question answered: cancel")
                                : QStringLiteral("file road: question not answered: no window could be shown"));
        platform::exitProcess(0);
    }
    platform::traceStep(QStringLiteral("file road: question answered: connect"));
    const std::optional<RdpConnection> account =
        connection->username ? connection : withTypedUsername(*connection, answer.userName);
    if (!account) {
        platform::traceStep(QStringLiteral("file road: the typed user name cannot reach the client"));
        alertAndQuit(typedUsernameNotice(answer.userName));
    }
    const QString password = connection->password ? *connection->password : answer.password;
    // One line of the hand-off each: a password that would break the line cannot be handed over.
    if (containsNewlineCharacter(password)) {
        platform::traceStep(QStringLiteral("file road: the password holds a line break, it cannot be handed off"));
        alertAndQuit(QStringLiteral("无法启动远程桌面组件。"));
    }

    // The file has been read in full already, so opening last.rdp or a copy itself replaces nothing
    // it still needs. Without its copy the client would have no connection to start on.
    const QByteArray copyBytes = rdpFileFor(*account);
    const QString supportFolder = platform::applicationSupportFolder();
    const QString copiesFolder = supportFolder + QStringLiteral("/copies");
    makeCopiesFolder(copiesFolder);
    removeCopiesOfEndedStarts(copiesFolder, path);
    const QString copy = copiesFolder + QLatin1Char('/') + copyNameForThisStart();
    if (!platform::writePrivateFileAtomically(copy, copyBytes)) {
        platform::traceFailure(QStringLiteral("file road: copy not written: %1").arg(copy), errno);
        alertAndQuit(QStringLiteral("无法启动远程桌面组件。"));
    }
    platform::traceStep(QStringLiteral("file road: copy written: %1").arg(copy));
    // last.rdp records the last accepted file; no client reads it, so a failed write stops nothing.
    if (!platform::writePrivateFileAtomically(supportFolder + QStringLiteral("/last.rdp"), copyBytes))
        platform::traceFailure(QStringLiteral("file road: last.rdp not written"), errno);

    QStringList arguments{copy};
    // The password travels like a link's: only through the hand-off, never in a copy.
    if (!password.isEmpty())
        arguments.append(QStringLiteral("/p:") + password);
    arguments += fixedArgs();
    execWithArgs(arguments);
}
