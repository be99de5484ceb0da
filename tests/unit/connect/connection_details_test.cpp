/*
 * Checks how the service's JSON answer becomes the client's connection arguments.
 * connectionDetailsFrom either refuses an answer or yields details, which connectionArguments
 * turns into the /v:, /u:, /p: and /title: options. Most rows start from one good answer and
 * change a single member, so a failing row points at the rule for that member. The rules for
 * certificate fingerprints, for permitted characters and for the form of a host are also tested
 * directly through their own functions.
 */
#include "connect/connection_details.h"
#include "launch/safe_value.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <cctype>

#include <QJsonArray>

namespace {

// Its port is 3390 and not the default 3389, so a row can tell a port that was read from one that
// was filled in.
QJsonObject goodAnswer()
{
    return QJsonObject{{"host", "rdp.example.com"},
                       {"username", "alice"},
                       {"password", "s3cret"},
                       {"port", 3390},
                       {"name", "办公室"}};
}

// The good answer with one member replaced, or removed when value is undefined.
QJsonObject answerWith(const char* member, const QJsonValue& value)
{
    QJsonObject answer = goodAnswer();
    // Undefined stands for a missing member. JSON null is a value of its own and is inserted,
    // which keeps NoPort and PortNull apart.
    if (value.isUndefined())
        answer.remove(QLatin1String(member));
    else
        answer.insert(QLatin1String(member), value);
    return answer;
}

// The type is spelled out because a QJsonValue made without arguments is null, not undefined, and
// answerWith would then insert it instead of removing the member.
const QJsonValue removed = QJsonValue(QJsonValue::Undefined);

struct DetailsCase {
    const char* name;
    QJsonObject answer;
    // The list is compared whole and in order, so an extra option fails a row just as a missing
    // one does.
    std::optional<QStringList> arguments;  // none: the details are refused
};

class ConnectionDetailsTest : public testing::TestWithParam<DetailsCase> {};

TEST_P(ConnectionDetailsTest, RefusesOrBuildsTheConnectionArguments)
{
    const std::optional<ConnectionDetails> details = connectionDetailsFrom(GetParam().answer);
    // Ends the test when one side is refused and the other is not. After it, details being present
    // also means that the row has arguments, so both may be dereferenced below.
    ASSERT_EQ(details.has_value(), GetParam().arguments.has_value());
    if (details) {
        EXPECT_EQ(connectionArguments(*details), *GetParam().arguments);
    }
}

// Builds the expected list, with defaults that match goodAnswer, so that a row states just what
// differs from it. The server has no default because it joins host and port. Passing nullopt as
// title expects no /title: option at all, which is not the same as an empty name: that one still
// gives the option with its fixed beginning.
QStringList argumentsWith(const QString& server, const QString& user = "/u:alice",
                          const QString& password = "/p:s3cret",
                          std::optional<QString> title = QStringLiteral("/title:远程电脑 - 办公室"))
{
    QStringList arguments{server, user, password};
    if (title)
        arguments.append(*title);
    return arguments;
}

// The longest host that is accepted. The row with 200 characters shows the other side of the
// limit.
const QString host199 = QString(199, 'h');
// The longest name that still gets a title. It has 98 + 1 = 99 characters but 98 + 3 = 101 bytes
// in UTF-8, so a limit counted in bytes would wrongly drop it.
const QString name99 = QString(98, 'n') + QStringLiteral("室");

// A port that is missing or neither number nor boolean falls back to 3389, while a number outside
// 1 to 65535 refuses the details. True counts as 1 and false as 0. Fractions are dropped first, so
// 0.9 becomes 0 and is refused. 4294970685 is 2^32 + 3389 and would pass as 3389 if it wrapped. An
// unfit host, username or password refuses everything, whereas an unfit name costs just the title.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectionDetailsTest,
    testing::Values(
        DetailsCase{"Typical", goodAnswer(), argumentsWith("/v:rdp.example.com:3390")},
        // Ports: numbers are clamped to int before the bounds, so huge values never wrap into range.
        DetailsCase{"NoPort", answerWith("port", removed), argumentsWith("/v:rdp.example.com:3389")},
        DetailsCase{"PortString", answerWith("port", "3390"), argumentsWith("/v:rdp.example.com:3389")},
        DetailsCase{"PortNull", answerWith("port", QJsonValue::Null), argumentsWith("/v:rdp.example.com:3389")},
        DetailsCase{"PortArray", answerWith("port", QJsonArray{3390}), argumentsWith("/v:rdp.example.com:3389")},
        DetailsCase{"PortObject", answerWith("port", QJsonObject{{"n", 1}}), argumentsWith("/v:rdp.example.com:3389")},
        DetailsCase{"Port0", answerWith("port", 0), std::nullopt},
        DetailsCase{"Port1", answerWith("port", 1), argumentsWith("/v:rdp.example.com:1")},
        DetailsCase{"Port65535", answerWith("port", 65535), argumentsWith("/v:rdp.example.com:65535")},
        DetailsCase{"Port65536", answerWith("port", 65536), std::nullopt},
        DetailsCase{"PortNegative", answerWith("port", -1), std::nullopt},
        DetailsCase{"PortTrue", answerWith("port", true), argumentsWith("/v:rdp.example.com:1")},
        DetailsCase{"PortFalse", answerWith("port", false), std::nullopt},
        DetailsCase{"PortFractionDropped", answerWith("port", 3390.9), argumentsWith("/v:rdp.example.com:3390")},
        DetailsCase{"PortBelowOneAfterDroppingFraction", answerWith("port", 0.9), std::nullopt},
        DetailsCase{"Port2To32Plus1", answerWith("port", 4294967297.0), std::nullopt},
        DetailsCase{"Port2To32Plus3389", answerWith("port", 4294970685.0), std::nullopt},
        DetailsCase{"PortMinus2To32Plus1", answerWith("port", -4294967295.0), std::nullopt},
        DetailsCase{"PortHuge", answerWith("port", 1e300), std::nullopt},
        // Host and username.
        DetailsCase{"Host199", answerWith("host", host199), argumentsWith("/v:" + host199 + ":3390")},
        DetailsCase{"Host200", answerWith("host", QString(200, 'h')), std::nullopt},
        DetailsCase{"HostEmpty", answerWith("host", ""), std::nullopt},
        DetailsCase{"HostMissing", answerWith("host", removed), std::nullopt},
        DetailsCase{"HostNumber", answerWith("host", 10), std::nullopt},
        DetailsCase{"HostIpv4", answerWith("host", "192.0.2.1"), argumentsWith("/v:192.0.2.1:3390")},
        // A colon belongs only to an IPv6 address, which goes into brackets; anywhere else the clients
        // would read what follows it as the port.
        DetailsCase{"HostIpv6", answerWith("host", "fe80::1"), argumentsWith("/v:[fe80::1]:3390")},
        DetailsCase{"HostIpv6Loopback", answerWith("host", "::1"), argumentsWith("/v:[::1]:3390")},
        DetailsCase{"HostIpv6AllGroups", answerWith("host", "2001:db8:0:0:0:0:0:1"),
                    argumentsWith("/v:[2001:db8:0:0:0:0:0:1]:3390")},
        DetailsCase{"HostIpv6UpperCase", answerWith("host", "FE80::A"), argumentsWith("/v:[FE80::A]:3390")},
        DetailsCase{"HostIpv6EndingInIpv4", answerWith("host", "::ffff:192.0.2.1"),
                    argumentsWith("/v:[::ffff:192.0.2.1]:3390")},
        DetailsCase{"HostIpv6LastGroupLooksLikePort", answerWith("host", "::1:4000"),
                    argumentsWith("/v:[::1:4000]:3390")},
        // The clients would connect elsewhere than the address shows: leading zeros are octal.
        DetailsCase{"HostIpv4WithLeadingZeros", answerWith("host", "10.1.2.010"), std::nullopt},
        DetailsCase{"HostIpv4Shortened", answerWith("host", "127.1"), std::nullopt},
        DetailsCase{"HostIpv4WithPort", answerWith("host", "127.0.0.1:4000"), std::nullopt},
        DetailsCase{"HostNameWithPort", answerWith("host", "rdp.example.com:4000"), std::nullopt},
        DetailsCase{"HostTrailingColon", answerWith("host", "rdp.example.com:"), std::nullopt},
        DetailsCase{"HostColonAlone", answerWith("host", ":"), std::nullopt},
        DetailsCase{"HostIpv6TwoDoubleColons", answerWith("host", "fe80::1::2"), std::nullopt},
        DetailsCase{"HostIpv6NineGroups", answerWith("host", "1:2:3:4:5:6:7:8:9"), std::nullopt},
        DetailsCase{"HostIpv6GroupOfFiveDigits", answerWith("host", "fe80::12345"), std::nullopt},
        DetailsCase{"HostSpace", answerWith("host", "rdp example"), std::nullopt},
        DetailsCase{"HostComma", answerWith("host", "rdp,example"), std::nullopt},
        DetailsCase{"HostSlash", answerWith("host", "rdp/example"), std::nullopt},
        DetailsCase{"HostNonAscii", answerWith("host", "rdp.例子.com"), std::nullopt},
        DetailsCase{"HostLineFeed", answerWith("host", "rdp\nexample"), std::nullopt},
        DetailsCase{"UsernameDomainBackslashUser", answerWith("username", "CORP\\alice"),
                    argumentsWith("/v:rdp.example.com:3390", "/u:CORP\\alice")},
        DetailsCase{"UsernameAtDomain", answerWith("username", "alice@corp.example"),
                    argumentsWith("/v:rdp.example.com:3390", "/u:alice@corp.example")},
        DetailsCase{"UsernameSpace", answerWith("username", "alice smith"), std::nullopt},
        DetailsCase{"UsernameComma", answerWith("username", "alice,bob"), std::nullopt},
        DetailsCase{"UsernameSlash", answerWith("username", "corp/alice"), std::nullopt},
        DetailsCase{"UsernameNonAscii", answerWith("username", "爱丽丝"), std::nullopt},
        DetailsCase{"UsernameEmpty", answerWith("username", ""), std::nullopt},
        DetailsCase{"UsernameNull", answerWith("username", QJsonValue::Null), std::nullopt},
        // Password: anything but empty or a line break.
        DetailsCase{"PasswordCommaSpaceNonAscii", answerWith("password", "p a,s密码/€"),
                    argumentsWith("/v:rdp.example.com:3390", "/u:alice", "/p:p a,s密码/€")},
        DetailsCase{"PasswordWithFormatMarkers", answerWith("password", "%1%2%@%d"),
                    argumentsWith("/v:rdp.example.com:3390", "/u:alice", "/p:%1%2%@%d")},
        DetailsCase{"PasswordLineFeed", answerWith("password", "pass\nword"), std::nullopt},
        DetailsCase{"PasswordCarriageReturn", answerWith("password", "pass\rword"), std::nullopt},
        DetailsCase{"PasswordVerticalTab", answerWith("password", "pass\vword"), std::nullopt},
        DetailsCase{"PasswordNextLine", answerWith("password", QString("pass") + QChar(0x85)), std::nullopt},
        DetailsCase{"PasswordLineSeparator", answerWith("password", QString("pass") + QChar(0x2028)), std::nullopt},
        DetailsCase{"PasswordParagraphSeparator", answerWith("password", QString("pass") + QChar(0x2029)),
                    std::nullopt},
        DetailsCase{"PasswordEmpty", answerWith("password", ""), std::nullopt},
        DetailsCase{"PasswordMissing", answerWith("password", removed), std::nullopt},
        DetailsCase{"PasswordNumber", answerWith("password", 1234), std::nullopt},
        // Name: only for the title, and only when fit for it.
        DetailsCase{"Name99", answerWith("name", name99),
                    argumentsWith("/v:rdp.example.com:3390", "/u:alice", "/p:s3cret", "/title:远程电脑 - " + name99)},
        DetailsCase{"Name100", answerWith("name", QString(100, 'n')),
                    argumentsWith("/v:rdp.example.com:3390", "/u:alice", "/p:s3cret", std::nullopt)},
        DetailsCase{
            "NameEmpty", answerWith("name", ""),
            argumentsWith("/v:rdp.example.com:3390", "/u:alice", "/p:s3cret", QStringLiteral("/title:远程电脑 - "))},
        DetailsCase{"NameNumber", answerWith("name", 7),
                    argumentsWith("/v:rdp.example.com:3390", "/u:alice", "/p:s3cret", std::nullopt)},
        DetailsCase{"NameLineFeed", answerWith("name", "办\n公室"),
                    argumentsWith("/v:rdp.example.com:3390", "/u:alice", "/p:s3cret", std::nullopt)},
        DetailsCase{"NameLineSeparator", answerWith("name", QString("办") + QChar(0x2028)),
                    argumentsWith("/v:rdp.example.com:3390", "/u:alice", "/p:s3cret", std::nullopt)},
        DetailsCase{"NameMissing", answerWith("name", removed),
                    argumentsWith("/v:rdp.example.com:3390", "/u:alice", "/p:s3cret", std::nullopt)}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The certificates the service vouches for --------------------------------------------------

// Two fingerprints as a client takes them: lower case, colons between pairs.
const QString pinned =
    QStringLiteral("0f:1e:2d:3c:4b:5a:69:78:87:96:a5:b4:c3:d2:e1:f0:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff");
// A second fingerprint, distinct from the first, so that rows with several entries can show that
// their order is kept.
const QString successor =
    QStringLiteral("ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89");
// The same 32 bytes as pinned, written as 64 digits without the 31 colons. The rows that use it
// expect pinned back, which proves that case and colons are brought into one form.
const QString pinnedBareUpper = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F000112233445566778899AABBCCDDEEFF");

struct FingerprintCase {
    const char* name;
    // Of type QJsonValue because the member may be a single string or an array, and because the
    // refused rows need numbers, booleans and objects too.
    QJsonValue member;                    // removed: the answer has no "certSha256"
    // An empty list and none are different results. The empty list means that nothing was vouched
    // for and the connection goes ahead without fingerprints, while none refuses the details.
    std::optional<QStringList> expected;  // none: the details notice
};

class CertificateFingerprintsTest : public testing::TestWithParam<FingerprintCase> {};

// Runs each member twice, first through the fingerprint function alone and then inside a full
// answer. A broken member must therefore refuse the whole connection and not just be left out of
// it.
TEST_P(CertificateFingerprintsTest, AreTakenInTheClientsFormOrRefuseTheDetails)
{
    EXPECT_EQ(certificateFingerprintsFrom(GetParam().member), GetParam().expected);
    // For the Absent row, answerWith removes the member, so an undefined value above and a missing
    // key here must give the same result.
    const std::optional<ConnectionDetails> details = connectionDetailsFrom(answerWith("certSha256", GetParam().member));
    // Details and expected fingerprints must be present or absent together, or the dereferences
    // below would have nothing to read.
    ASSERT_EQ(details.has_value(), GetParam().expected.has_value());
    if (details) {
        EXPECT_EQ(details->certificateFingerprints, *GetParam().expected);
        // The connection's own arguments never change with the member.
        EXPECT_EQ(connectionArguments(*details), argumentsWith("/v:rdp.example.com:3390"));
    }
}

// Returns a changed copy and leaves the constant passed in as it was. The length stays the same,
// so a row built with it is refused for the one character and not for its length. The index must
// lie inside the text.
QString replacedAt(QString text, qsizetype index, QChar by)
{
    text[index] = by;
    return text;
}

// Accepted are 64 hex digits, either bare or with a colon after each pair, alone or as an array of
// one to four. Repeats are kept, as ArrayOfFour shows, and one bad element refuses the whole
// array. ColonMisplaced turns "0f:1e" into "0:f1e" and keeps the full 95 characters, so checking
// length and the number of colons would not be enough. FullWidthDigit is a digit to Unicode but
// not a hex digit here.
INSTANTIATE_TEST_SUITE_P(
    Members, CertificateFingerprintsTest,
    testing::Values(
        // Today's answers: nothing vouched for.
        FingerprintCase{"Absent", removed, QStringList{}}, FingerprintCase{"Null", QJsonValue::Null, QStringList{}},
        FingerprintCase{"LowerWithColons", pinned, QStringList{pinned}},
        FingerprintCase{"UpperWithColons", pinned.toUpper(), QStringList{pinned}},
        FingerprintCase{"BareUpper", pinnedBareUpper, QStringList{pinned}},
        FingerprintCase{"BareLower", pinnedBareUpper.toLower(), QStringList{pinned}},
        FingerprintCase{"MixedCase", pinned.left(40).toUpper() + pinned.mid(40), QStringList{pinned}},
        FingerprintCase{"ArrayOfOne", QJsonArray{pinnedBareUpper}, QStringList{pinned}},
        FingerprintCase{"ArrayOfTwoInOrder", QJsonArray{successor.toUpper(), pinned}, QStringList{successor, pinned}},
        FingerprintCase{"ArrayOfFour", QJsonArray{pinned, successor, pinned, successor},
                        QStringList{pinned, successor, pinned, successor}},
        // Broken data: the service meant to vouch, and the client cannot be told what for.
        FingerprintCase{"ArrayOfFive", QJsonArray{pinned, successor, pinned, successor, pinned}, std::nullopt},
        FingerprintCase{"EmptyArray", QJsonArray{}, std::nullopt},
        FingerprintCase{"EmptyString", QString(), std::nullopt},
        FingerprintCase{"Digits63", pinnedBareUpper.chopped(1), std::nullopt},
        FingerprintCase{"Digits65", pinnedBareUpper + QLatin1Char('0'), std::nullopt},
        FingerprintCase{"Sha1Length", pinnedBareUpper.left(40), std::nullopt},
        FingerprintCase{"ColonsOneShort", pinned.chopped(1), std::nullopt},
        FingerprintCase{"ColonsOneLong", pinned + QLatin1Char('0'), std::nullopt},
        FingerprintCase{"ColonMisplaced", pinned.left(1) + QLatin1Char(':') + pinned.mid(1, 1) + pinned.mid(3),
                        std::nullopt},
        FingerprintCase{"OtherSeparator", QString(pinned).replace(QLatin1Char(':'), QLatin1Char('-')), std::nullopt},
        FingerprintCase{"SomeColonsOnly", pinnedBareUpper.left(2) + QLatin1Char(':') + pinnedBareUpper.mid(2),
                        std::nullopt},
        FingerprintCase{"NotHex", replacedAt(pinned, 0, QLatin1Char('g')), std::nullopt},
        FingerprintCase{"FullWidthDigit", replacedAt(pinnedBareUpper, 5, QChar(0xFF10)), std::nullopt},
        FingerprintCase{"TrailingLineFeed", pinned + QLatin1Char('\n'), std::nullopt},
        FingerprintCase{"CommaInside", replacedAt(pinned, 2, QLatin1Char(',')), std::nullopt},
        FingerprintCase{"HashNamed", QStringLiteral("sha256:") + pinned, std::nullopt},
        FingerprintCase{"Number", 12345, std::nullopt}, FingerprintCase{"True", true, std::nullopt},
        FingerprintCase{"Object", QJsonObject{{"sha256", pinned}}, std::nullopt},
        FingerprintCase{"ArrayWithANumber", QJsonArray{pinned, 7}, std::nullopt},
        FingerprintCase{"ArrayWithNull", QJsonArray{pinned, QJsonValue::Null}, std::nullopt},
        FingerprintCase{"ArrayWithABrokenOne", QJsonArray{pinned, successor.chopped(1)}, std::nullopt},
        FingerprintCase{"NestedArray", QJsonArray{QJsonArray{pinned}}, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// Tries each single UTF-16 unit except NUL and collects those that pass, so that both a character
// let in by mistake and one left out show up.
TEST(SafeValue, AcceptsExactlyTheSixtyEightCharacters)
{
    // 26 + 26 letters, 10 digits and 6 signs make 68. The two backslashes at the end are one
    // character.
    const QString expected = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:@\\");
    QString accepted;
    // The counter is wider than 16 bits on purpose. A char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (char32_t code = 1; code <= 0xFFFF; ++code) {
        const QString text(QChar(static_cast<char16_t>(code)));
        if (safeValue(text))
            accepted += text;
    }
    // The loop collects characters in ascending code order, so the expected set has to be sorted
    // the same way before the two strings can be compared.
    QString sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(accepted, sortedExpected);
}

struct HostFormCase {
    const char* host;
    // False means that a client could take the text for a numeric address other than the one it
    // seems to show.
    bool readsAsWritten;
};

class HostReadsAsWrittenTest : public testing::TestWithParam<HostFormCase> {};

// Calls hostReadsAsWritten alone, without the other checks a host goes through, which is why
// "OFFICE\\pc" may pass here.
TEST_P(HostReadsAsWrittenTest, OnlyCanonicalDottedDecimalOrAName)
{
    // Prints the host on failure, since the test name shows its punctuation as underscores.
    EXPECT_EQ(hostReadsAsWritten(QLatin1String(GetParam().host)), GetParam().readsAsWritten) << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostReadsAsWrittenTest,
                         testing::Values(HostFormCase{"127.0.0.1", true}, HostFormCase{"10.1.2.10", true},
                                         HostFormCase{"0.0.0.0", true}, HostFormCase{"255.255.255.255", true},
                                         HostFormCase{"rdp.example.com", true}, HostFormCase{"pc-7", true},
                                         HostFormCase{"1e100.net", true}, HostFormCase{"0x", true},
                                         HostFormCase{"OFFICE\\pc", true}, HostFormCase{"127.0.0.010", false},
                                         HostFormCase{"10.1.2.010", false}, HostFormCase{"010.1.2.10", false},
                                         HostFormCase{"127.1", false}, HostFormCase{"1.2.3", false},
                                         HostFormCase{"2130706433", false}, HostFormCase{"0x7f.0.0.1", false},
                                         HostFormCase{"0X7F000001", false}, HostFormCase{"00", false},
                                         HostFormCase{"256.0.0.1", false}, HostFormCase{"08.1.1.1", false},
                                         HostFormCase{"127.0.0.1.", false}, HostFormCase{"1.2.3.4.5", false}),
                         [](const testing::TestParamInfo<HostFormCase>& row) {
                             std::string name;
                             // The cast in the loop matters because isalnum is undefined for
                             // negative values, which a plain char can have.
                             for (const char c : std::string(row.param.host))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Both characters used here are permitted ones, so the length alone decides each result. The
// limits are 1 and 199, and an empty text is refused.
TEST(SafeValue, LengthFromOneTo199)
{
    EXPECT_TRUE(safeValue(QString(1, 'a')));
    EXPECT_TRUE(safeValue(QString(199, '\\')));
    EXPECT_FALSE(safeValue(QString(200, '\\')));
    EXPECT_FALSE(safeValue(QString()));
}

}  // namespace
