// The RDP file reader on arbitrary bytes: what it keeps is only the connection, every kept value
// can travel as one line without becoming an option, and the launcher's own copy reads back to the
// same connection (without the password, which the copy never holds).
#include "fuzz/fuzz_check.h"
#include "launch/argument_list.h"
#include "launch/safe_value.h"
#include "rdpfile/rdp_file.h"

#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

const QList<QByteArray> writtenKeys = {"full address:s:", "server port:i:", "username:s:"};

bool fitsOneLine(const QString& value)
{
    return !containsNewlineCharacter(value) && !value.startsWith(QLatin1Char('/'));
}

// A user name, or a domain and a user name joined by a backslash, each safe.
bool safeAccount(const QString& username)
{
    if (safeValue(username))
        return true;
    const qsizetype backslash = username.indexOf(QLatin1Char('\\'));
    return backslash > 0 && safeValue(username.left(backslash)) && safeValue(username.mid(backslash + 1));
}

void checkCopy(const RdpConnection& connection)
{
    const QByteArray copy = rdpFileFor(connection);
    FUZZ_CHECK(copy.endsWith('\n'));
    const QList<QByteArray> lines = copy.chopped(1).split('\n');
    for (const QByteArray& line : lines) {
        FUZZ_CHECK(!line.startsWith('/') && !line.contains('\r') && !line.contains('\0'));
        bool known = false;
        for (const QByteArray& key : writtenKeys)
            known = known || line.startsWith(key);
        FUZZ_CHECK(known);
    }

    const std::optional<RdpConnection> again = rdpConnectionFrom(copy);
    // A domain folded into the user name can make it longer than the reader takes a name.
    if (connection.username && !safeValue(*connection.username)) {
        FUZZ_CHECK(!again);
        return;
    }
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->host == connection.host && again->port == connection.port);
    FUZZ_CHECK(again->username == connection.username);
    FUZZ_CHECK(!again->password);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<RdpConnection> connection = rdpConnectionFrom(bytes);
    if (!connection)
        return 0;
    FUZZ_CHECK(safeValue(connection->host) && !connection->host.contains(QLatin1Char(':')));
    FUZZ_CHECK(connection->port >= 1 && connection->port <= 65535);
    FUZZ_CHECK(!connection->username || (safeAccount(*connection->username) && fitsOneLine(*connection->username)));
    FUZZ_CHECK(!connection->password
               || (!connection->password->isEmpty() && !containsNewlineCharacter(*connection->password)));
    // A domain is kept only for a name still to be typed, and holds no separator of its own.
    FUZZ_CHECK(!connection->domain
               || (!connection->username && safeValue(*connection->domain)
                   && !connection->domain->contains(QLatin1Char('\\'))
                   && !connection->domain->contains(QLatin1Char('@'))));
    checkCopy(*connection);

    // A file without an account takes the name the user types: here the file's last line.
    if (!connection->username) {
        const QString typed = QString::fromUtf8(bytes.mid(bytes.lastIndexOf('\n') + 1).left(256));
        const std::optional<RdpConnection> account = withTypedUsername(*connection, typed);
        FUZZ_CHECK(account.has_value() == safeValue(typed));
        if (account) {
            FUZZ_CHECK(account->username && safeAccount(*account->username));
            checkCopy(*account);
        }
    }
    return 0;
}
