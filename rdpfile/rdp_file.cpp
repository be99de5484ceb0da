#include "rdpfile/rdp_file.h"

#include "launch/argument_list.h"
#include "launch/safe_value.h"

#include <QHash>
#include <QStringList>
#include <QUtf8StringView>

namespace {

constexpr int defaultPort = 3389;
constexpr int largestPort = 65535;

// The client reads UTF-16LE after its byte order mark and UTF-8 otherwise, and a NUL ends the file
// for it, so nothing after one may count. Any other encoding gives none.
std::optional<QString> decodedText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        QString text;
        for (qsizetype i = 2; i < bytes.size(); i += 2) {
            if (i + 1 >= bytes.size())
                return std::nullopt;
            const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                                        | (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == 0)
                break;
            text.append(QChar(unit));
        }
        // A lone surrogate is no text.
        if (!QStringView(text).isValidUtf16())
            return std::nullopt;
        return text;
    }
    QByteArray utf8 = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0)
        utf8.truncate(nul);
    if (!QUtf8StringView(utf8).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

// The client folds only ASCII letters when it compares key names.
QString asciiLower(const QString& text)
{
    QString lower = text;
    for (QChar& c : lower) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return lower;
}

// "key:type:value" values by lower-case "key:type", the last of each winning: the client keeps a
// string and an integer of the same name apart. It ends a line at every CR and LF, lone ones included.
QHash<QString, QString> entriesOf(const QString& text)
{
    QHash<QString, QString> entries;
    QString normalised = text;
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        const qsizetype first = line.indexOf(QLatin1Char(':'));
        if (first < 0 || first + 2 >= line.size() || line[first + 2] != QLatin1Char(':'))
            continue;
        entries.insert(asciiLower(line.left(first)) + line.mid(first, 2), line.mid(first + 3));
    }
    return entries;
}

std::optional<QString> valueOf(const QHash<QString, QString>& entries, const char* keyAndType)
{
    const auto entry = entries.constFind(QLatin1String(keyAndType));
    if (entry == entries.constEnd())
        return std::nullopt;
    return *entry;
}

// Decimal digits from 1 to 65535; anything else is no port.
std::optional<int> portFrom(const QString& text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int port = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        port = port * 10 + (c.unicode() - '0');
    }
    if (port < 1 || port > largestPort)
        return std::nullopt;
    return port;
}

struct Address {
    QString host;
    int port = defaultPort;
};

// The client splits an address at its last colon into host and port. A host that still holds a
// colon could not be written back so that both client generations read the same server.
std::optional<Address> addressFrom(const QString& text)
{
    Address address{text, defaultPort};
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const std::optional<int> port = portFrom(text.mid(colon + 1));
        if (!port)
            return std::nullopt;
        address = {text.left(colon), *port};
    }
    if (!safeValue(address.host) || address.host.contains(QLatin1Char(':')) || !hostReadsAsWritten(address.host))
        return std::nullopt;
    return address;
}

// An empty name counts as none; a present one must pass the same test as a link's details.
bool nameFits(std::optional<QString>& name)
{
    if (name && name->isEmpty())
        name.reset();
    return !name || safeValue(*name);
}

bool holdsDomain(const QString& username)
{
    return username.contains(QLatin1Char('\\')) || username.contains(QLatin1Char('@'));
}

// FreeRDP 2 takes the domain only from the user name and FreeRDP 3 prefers the domain line, so the
// two would log in as different accounts. In the name, the domain means the same to both.
QString withDomain(const QString& username, const std::optional<QString>& domain)
{
    return domain && !holdsDomain(username) ? *domain + QLatin1Char('\\') + username : username;
}

}  // namespace

std::optional<RdpConnection> rdpConnectionFrom(const QByteArray& bytes)
{
    const std::optional<QString> text = decodedText(bytes);
    if (!text)
        return std::nullopt;
    const QHash<QString, QString> entries = entriesOf(*text);

    // The alternate address replaces the whole address, its port included.
    std::optional<QString> addressText = valueOf(entries, "alternate full address:s");
    if (!addressText || addressText->isEmpty())
        addressText = valueOf(entries, "full address:s");
    if (!addressText || addressText->isEmpty())
        return std::nullopt;
    const std::optional<Address> address = addressFrom(*addressText);
    if (!address)
        return std::nullopt;

    RdpConnection connection{address->host, address->port, valueOf(entries, "username:s"),
                             valueOf(entries, "password:s"), std::nullopt};
    std::optional<QString> domain = valueOf(entries, "domain:s");
    if (const std::optional<QString> serverPort = valueOf(entries, "server port:i")) {
        const std::optional<int> port = portFrom(*serverPort);
        if (!port)
            return std::nullopt;
        connection.port = *port;
    }
    if (!nameFits(connection.username) || !nameFits(domain))
        return std::nullopt;
    // A domain that holds a separator itself would be split elsewhere once folded into a name.
    if (domain && holdsDomain(*domain))
        return std::nullopt;
    if (connection.username)
        connection.username = withDomain(*connection.username, domain);
    else
        connection.domain = domain;
    // The password travels as one line of the hand-off.
    if (connection.password && connection.password->isEmpty())
        connection.password.reset();
    if (connection.password && containsNewlineCharacter(*connection.password))
        return std::nullopt;
    return connection;
}

std::optional<RdpConnection> withTypedUsername(RdpConnection connection, const QString& typed)
{
    if (!safeValue(typed))
        return std::nullopt;
    connection.username = withDomain(typed, connection.domain);
    connection.domain.reset();
    return connection;
}

QByteArray rdpFileFor(const RdpConnection& connection)
{
    // The host alone in the address and the port on its own line: both client generations read
    // exactly this server.
    QString text = QStringLiteral("full address:s:") + connection.host + QLatin1Char('\n')
        + QStringLiteral("server port:i:") + QString::number(connection.port) + QLatin1Char('\n');
    if (connection.username)
        text += QStringLiteral("username:s:") + *connection.username + QLatin1Char('\n');
    return text.toUtf8();
}
