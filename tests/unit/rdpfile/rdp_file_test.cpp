/*
 * Checks the path from an .rdp file to the connection the launcher keeps, and back to a file of
 * its own. Reading turns raw bytes into a host, a port and an account, or refuses the whole file
 * when the encoding or a value it would use is unacceptable. A name typed later, for a file that
 * holds none, goes through the same folding of the domain as a name in the file. Writing leaves
 * the password out, so reading a written file gives back the rest. The helpers at the top build
 * expected connections and make failures readable.
 */
#include "rdpfile/rdp_file.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

#include <optional>
#include <ostream>
#include <string>

namespace {

// Quotes a value that is present, so a failure message tells an empty string, shown as "", from a
// missing one, shown as none.
std::string shown(const std::optional<QString>& value)
{
    return value ? '"' + value->toStdString() + '"' : std::string("none");
}

}  // namespace

// This operator and PrintTo stand outside the unnamed namespace because std::optional and
// GoogleTest find them by argument-dependent lookup, which searches the namespace of RdpConnection
// and not an unnamed one inside it.
bool operator==(const RdpConnection& a, const RdpConnection& b)
{
    // Covers host, port, account, password and domain. A field added to RdpConnection has to be
    // added here as well, or the tests below pass whatever it holds.
    return a.host == b.host && a.port == b.port && a.username == b.username && a.password == b.password
        && a.domain == b.domain;
}

// Without it GoogleTest would print the raw bytes of the object. It also serves the
// std::optional<RdpConnection> values that most tests here compare.
void PrintTo(const RdpConnection& c, std::ostream* out)
{
    *out << "{host " << c.host.toStdString() << ", port " << c.port << ", user " << shown(c.username) << ", password "
         << shown(c.password) << ", domain " << shown(c.domain) << '}';
}

namespace {

// Encodes text as UTF-16LE, by default with the byte order mark FF FE in front. Pass false for a
// file that lacks the mark, or for a piece appended to text that already has one.
QByteArray utf16le(const QString& text, bool withMark = true)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE,
                           withMark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    // The encoder hands back a lightweight object that refers to it; the QByteArray return type
    // forces the conversion while the encoder still exists.
    return encoder.encode(text);
}

// The connection expected from a file with a server and nothing else: 3389 is the standard RDP
// port, and account, password and domain are none, which is not the same as empty.
RdpConnection server(const char* host, int port = 3389)
{
    return RdpConnection{QString::fromUtf8(host), port, std::nullopt, std::nullopt, std::nullopt};
}

// Takes the connection by value, so calls can be nested around server() and a shared one stays
// unchanged.
RdpConnection withUser(RdpConnection connection, const char* username)
{
    connection.username = QString::fromUtf8(username);
    return connection;
}

// For the one case where a domain stays in its own field: a file with a domain line and no user
// name. Once there is a name, the domain is part of it and this field is none.
RdpConnection withDomain(RdpConnection connection, const char* domain)
{
    connection.domain = QString::fromUtf8(domain);
    return connection;
}

// ---- Reading what the client would read ----------------------------------------------------

struct ReadCase {
    const char* name;
    // A plain literal is taken up to its first NUL, so rows with a NUL inside give the length
    // themselves. In NulEndsTheFile that is 24 bytes for the first line, 1 for the NUL and 24 for
    // the second line, 49 in all; change the text and the number must follow.
    QByteArray bytes;
    // None means the file is refused as a whole, not that a single line was skipped.
    std::optional<RdpConnection> connection;
};

class RdpFileReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(RdpFileReadTest, KeepsOnlyTheConnectionTheClientWouldUse)
{
    EXPECT_EQ(rdpConnectionFrom(GetParam().bytes), GetParam().connection);
}

// UTF-16LE with a mark and CRLF line ends, holding settings for the screen, drives, printers and
// prompts around the two lines that count. The expected connection has the server and the user
// name alone, so the drive redirection is dropped.
const QByteArray windowsFile =
    utf16le(QStringLiteral("screen mode id:i:2\r\nfull address:s:192.168.1.20\r\ndrivestoredirect:s:C:\\;\r\n"
                           "redirectprinters:i:1\r\nusername:s:OFFICE\\zhang\r\nprompt for credentials:i:1\r\n"));

INSTANTIATE_TEST_SUITE_P(
    Files, RdpFileReadTest,
    testing::Values(
        ReadCase{"Utf8WithoutMarkLf", "full address:s:10.0.0.5\nusername:s:someone\n",
                 withUser(server("10.0.0.5"), "someone")},
        // Unlike the client, which loses the first line after a UTF-8 mark, the mark is dropped.
        ReadCase{"Utf8WithMark",
                 "\xEF\xBB\xBF"
                 "full address:s:10.0.0.5\n",
                 server("10.0.0.5")},
        ReadCase{"Utf16LeWithMarkCrLf", windowsFile, withUser(server("192.168.1.20"), "OFFICE\\zhang")},
        ReadCase{"Utf16LeWithoutMark", utf16le(QStringLiteral("full address:s:10.0.0.5\r\n"), false), std::nullopt},
        ReadCase{"Utf16Be", QByteArray("\xFE\xFF\0f\0u\0l\0l", 10), std::nullopt},
        ReadCase{"Utf16LeOddByteCount", utf16le(QStringLiteral("full address:s:h\n")) + 'x', std::nullopt},
        ReadCase{"Utf16LeLoneSurrogate", utf16le(QStringLiteral("full address:s:h\n")) + QByteArray("\x00\xD8", 2),
                 std::nullopt},
        ReadCase{"InvalidUtf8", "full address:s:h\nusername:s:\xC3\n", std::nullopt},
        ReadCase{"Empty", "", std::nullopt},
        // The clients read leading zeros as octal: 127.0.0.010 is 127.0.0.8.
        ReadCase{"ServerWithLeadingZeros", "full address:s:127.0.0.010\n", std::nullopt},
        ReadCase{"ServerShortened", "full address:s:10.1:3390\n", std::nullopt},
        ReadCase{"AlternateServerInHex", "full address:s:10.0.0.5\nalternate full address:s:0x7f000001\n",
                 std::nullopt},
        // Every CR and LF ends a line, lone ones included, so a line hidden after a lone CR counts.
        ReadCase{"LoneCrEndsALine", "full address:s:old\rfull address:s:10.0.0.9\r", server("10.0.0.9")},
        ReadCase{"LoneCrBeforeAnOption", "full address:s:10.0.0.5\r/rdp2tcp:/bin/sh\r", server("10.0.0.5")},
        ReadCase{"NulEndsTheFile", QByteArray("full address:s:10.0.0.5\n\0full address:s:10.6.6.6\n", 49),
                 server("10.0.0.5")},
        ReadCase{"NulInUtf16EndsTheFile",
                 utf16le(QStringLiteral("full address:s:10.0.0.5\n")) + QByteArray("\0\0", 2)
                     + utf16le(QStringLiteral("full address:s:10.6.6.6\n"), false),
                 server("10.0.0.5")},
        ReadCase{"NulBeforeTheServer", QByteArray("username:s:a\n\0full address:s:10.0.0.5\n", 38), std::nullopt},
        ReadCase{"KeysIgnoreAsciiCase", "FULL Address:s:10.0.0.5\nUserName:s:bob\n",
                 withUser(server("10.0.0.5"), "bob")},
        // The client folds ASCII only: a long s (U+017F) is another key.
        ReadCase{"KeysFoldAsciiOnly", "full addre\xC5\xBFs:s:10.6.6.6\nfull address:s:10.0.0.5\n", server("10.0.0.5")},
        ReadCase{"LastDuplicateWins", "full address:s:10.6.6.6\nfull address:s:10.0.0.5\nfull Address:s:10.0.0.7\n",
                 server("10.0.0.7")},
        ReadCase{"PortInsideTheAddress", "full address:s:host.example:4000\n", server("host.example", 4000)},
        ReadCase{"ServerPortOverTheAddressPort", "full address:s:host.example:4000\nserver port:i:5000\n",
                 server("host.example", 5000)},
        ReadCase{"AlternateAddressOverTheAddress",
                 "full address:s:10.6.6.6:4000\nalternate full address:s:10.0.0.5:4001\n", server("10.0.0.5", 4001)},
        // The alternate address replaces the port too: the client then uses the default.
        ReadCase{"AlternateAddressWithoutPort", "full address:s:10.6.6.6:4000\nalternate full address:s:10.0.0.5\n",
                 server("10.0.0.5")},
        ReadCase{"ServerPortOverTheAlternatePort",
                 "alternate full address:s:10.0.0.5:4001\nfull address:s:10.6.6.6\nserver port:i:4002\n",
                 server("10.0.0.5", 4002)},
        ReadCase{"EmptyAlternateFallsBack", "alternate full address:s:\nfull address:s:10.0.0.5\n", server("10.0.0.5")},
        ReadCase{"WrongTypeIsAnotherKey", "full address:i:10\nfull address:s:10.0.0.5\nfull address:b:00\n",
                 server("10.0.0.5")},
        ReadCase{"NoServer", "username:s:bob\ndrivestoredirect:s:*\n", std::nullopt},
        ReadCase{"EmptyServer", "full address:s:\n", std::nullopt},
        ReadCase{"ServerWithSpace", "full address:s:10.0.0.5 /drive:x,/\n", std::nullopt},
        ReadCase{"ServerWithSlash", "full address:s:/v:10.0.0.5\n", std::nullopt},
        ReadCase{"ServerOfTwoHundredCharacters", "full address:s:" + QByteArray(200, 'a') + "\n", std::nullopt},
        ReadCase{"ServerWithTwoColons", "full address:s:fe80::1\n", std::nullopt},
        ReadCase{"AddressPortZero", "full address:s:10.0.0.5:0\n", std::nullopt},
        ReadCase{"AddressPort65535", "full address:s:10.0.0.5:65535\n", server("10.0.0.5", 65535)},
        ReadCase{"AddressPort65536", "full address:s:10.0.0.5:65536\n", std::nullopt},
        ReadCase{"AddressPortNotANumber", "full address:s:10.0.0.5:rdp\n", std::nullopt},
        ReadCase{"ServerPortZero", "full address:s:10.0.0.5\nserver port:i:0\n", std::nullopt},
        ReadCase{"ServerPortSigned", "full address:s:10.0.0.5\nserver port:i:+3390\n", std::nullopt},
        ReadCase{"ServerPortOfWrongTypeIsIgnored", "full address:s:10.0.0.5\nserver port:s:4000\n", server("10.0.0.5")},
        ReadCase{"UserWithComma", "full address:s:10.0.0.5\nusername:s:a,b\n", std::nullopt},
        ReadCase{"UserNotAscii", "full address:s:10.0.0.5\nusername:s:\xE5\xBC\xA0\xE4\xB8\x89\n", std::nullopt},
        ReadCase{"EmptyUserIsNone", "full address:s:10.0.0.5\nusername:s:\ndomain:s:\npassword:s:\n",
                 server("10.0.0.5")},
        ReadCase{"DomainWithSpace", "full address:s:10.0.0.5\ndomain:s:MY OFFICE\n", std::nullopt},
        // The account is the user name, with the domain line folded in where the name holds no domain of
        // its own: FreeRDP 2 and 3 read a domain line beside a name differently.
        ReadCase{"DomainLineFoldedIntoAPlainName", "full address:s:10.0.0.5\nusername:s:alice\ndomain:s:B\n",
                 withUser(server("10.0.0.5"), "B\\alice")},
        ReadCase{"DomainInTheNameWinsOverTheDomainLine", "full address:s:10.0.0.5\nusername:s:A\\alice\ndomain:s:B\n",
                 withUser(server("10.0.0.5"), "A\\alice")},
        ReadCase{"PrincipalNameWinsOverTheDomainLine",
                 "full address:s:10.0.0.5\ndomain:s:B\nusername:s:alice@a.example\n",
                 withUser(server("10.0.0.5"), "alice@a.example")},
        ReadCase{"DomainLineWithoutAName", "full address:s:10.0.0.5\ndomain:s:B\n",
                 withDomain(server("10.0.0.5"), "B")},
        // Each part is as long as a link's user name may be; together they may be longer.
        ReadCase{"LongDomainAndLongName",
                 "full address:s:10.0.0.5\nusername:s:" + QByteArray(199, 'u') + "\ndomain:s:" + QByteArray(199, 'd')
                     + "\n",
                 withUser(server("10.0.0.5"), (std::string(199, 'd') + '\\' + std::string(199, 'u')).c_str())},
        // A domain holding a separator would be split elsewhere once folded into the name.
        ReadCase{"DomainLineHoldingABackslash", "full address:s:10.0.0.5\nusername:s:alice\ndomain:s:A\\B\n",
                 std::nullopt},
        ReadCase{"DomainLineHoldingAnAt", "full address:s:10.0.0.5\ndomain:s:a@b\n", std::nullopt},
        // A domain of an invalid form still refuses the file, even where the name would replace it.
        ReadCase{"DomainInTheNameWithAnUnsafeDomainLine",
                 "full address:s:10.0.0.5\nusername:s:A\\alice\ndomain:s:MY OFFICE\n", std::nullopt},
        ReadCase{"PasswordWithLineSeparator",
                 "full address:s:10.0.0.5\npassword:s:a\xE2\x80\xA8"
                 "b\n",
                 std::nullopt}));

TEST(RdpFileRead, KeepsAccountAndPasswordAsWritten)
{
    // The password keeps its leading and trailing space, its comma and its letters outside ASCII,
    // though a user name with a comma or such letters refuses the file. The %1 would be lost if
    // the text were ever used as a pattern for QString::arg.
    const std::optional<RdpConnection> connection =
        rdpConnectionFrom("full address:s:10.0.0.5\ndomain:s:OFFICE\nusername:s:zhang.san\n"
                          "password:s: 密码, with %1 and spaces \nalternate shell:s:cmd.exe\n");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(connection,
              (RdpConnection{QStringLiteral("10.0.0.5"), 3389, QStringLiteral("OFFICE\\zhang.san"),
                             QStringLiteral(" 密码, with %1 and spaces "), std::nullopt}));
}

// ---- A name the user types for a file that names none ---------------------------------------

struct TypedCase {
    const char* name;
    std::optional<QString> domain;  // the file's domain line
    QString typed;
    std::optional<QString> username;  // none: the connection is refused
};

class TypedUsernameTest : public testing::TestWithParam<TypedCase> {};

// The expected value is built from server() and withUser(), so its domain is none: after folding,
// the domain must be gone from its own field, or it would be given twice.
TEST_P(TypedUsernameTest, FoldsTheFilesDomainAsForItsOwnName)
{
    RdpConnection connection = server("10.0.0.5");
    // A domain without a user name is the state rdpConnectionFrom leaves for a file with just a
    // domain line, see DomainLineWithoutAName.
    connection.domain = GetParam().domain;
    const std::optional<RdpConnection> typed = withTypedUsername(connection, GetParam().typed);
    // Compares presence first and stops on a difference, so inside the if below the row's user
    // name is known to exist and may be dereferenced.
    ASSERT_EQ(typed.has_value(), GetParam().username.has_value());
    if (typed) {
        EXPECT_EQ(*typed, withUser(server("10.0.0.5"), GetParam().username->toUtf8().constData()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedUsernameTest,
    testing::Values(
        TypedCase{"Plain", std::nullopt, QStringLiteral("alice"), QStringLiteral("alice")},
        TypedCase{"IntoTheDomainLine", QStringLiteral("B"), QStringLiteral("alice"), QStringLiteral("B\\alice")},
        TypedCase{"OwnDomainWins", QStringLiteral("B"), QStringLiteral("A\\alice"), QStringLiteral("A\\alice")},
        TypedCase{"PrincipalNameWins", QStringLiteral("B"), QStringLiteral("alice@a.example"),
                  QStringLiteral("alice@a.example")},
        TypedCase{"Empty", std::nullopt, QString(), std::nullopt},
        TypedCase{"Space", std::nullopt, QStringLiteral("alice smith"), std::nullopt},
        TypedCase{"Option", std::nullopt, QStringLiteral("/drive:x,/"), std::nullopt},
        TypedCase{"LineBreak", std::nullopt, QStringLiteral("alice\n/p:x"), std::nullopt},
        TypedCase{"NonAsciiLetters", std::nullopt, QStringLiteral("张三"), std::nullopt}),
    [](const testing::TestParamInfo<TypedCase>& row) { return std::string(row.param.name); });

// ---- The launcher's own form ---------------------------------------------------------------

TEST(RdpFileWrite, WritesOneLinePerKeptValueAndNeverThePassword)
{
    // The domain is already inside the user name and its field is none, the shape that reading
    // yields for a file with a name. That is what lets the round trip below compare equal.
    const RdpConnection full{QStringLiteral("10.0.0.5"), 4000, QStringLiteral("OFFICE\\zhang"),
                             QStringLiteral("secret"), std::nullopt};
    // No domain line: FreeRDP 2 would ignore it beside the user name, FreeRDP 3 would prefer it.
    EXPECT_EQ(rdpFileFor(full), QByteArray("full address:s:10.0.0.5\nserver port:i:4000\nusername:s:OFFICE\\zhang\n"));
    // The port is written even when it is the default, and a missing user name leaves out its line
    // instead of writing an empty one.
    EXPECT_EQ(rdpFileFor(server("host.example")), QByteArray("full address:s:host.example\nserver port:i:3389\n"));

    // The password is the one difference allowed after writing and reading back, so it is cleared
    // from the expected copy and every other field must match.
    RdpConnection withoutPassword = full;
    withoutPassword.password.reset();
    EXPECT_EQ(rdpConnectionFrom(rdpFileFor(full)), withoutPassword);
}

}  // namespace
