/*
 * Pins down two functions: tokenFromLink, which gives the token carried by a connect link or
 * nothing, and splitUrl, which breaks a URL into scheme, host and query items. The first is driven
 * by a table: gtest runs one test body for each row, and the row pairs a link with the token it
 * must give. The second has tests of its own that look at the parts directly, since the table sees
 * only the final token. Both report a refusal as an empty optional.
 */
#include "connect/link_check.h"
#include "connect/url_split.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace {

// 32 characters, well inside the 16 to 200 that the length rows accept. A row that appends one
// character makes 33, still in range, so it is refused for that character and not for the length.
const QString token32 = QStringLiteral("abcdefghijklmnopqrstuvwxyzAB0123");

// One row of the table. gtest builds the test's name from the row's name, which therefore has to
// be unique in the table and hold only letters, digits and underscores.
struct LinkCase {
    const char* name;
    std::optional<QString> link;   // none: an open event without URL
    std::optional<QString> token;  // none: the link is refused
};

class LinkCheckTest : public testing::TestWithParam<LinkCase> {};

// Compares whole optionals: where nullopt is expected only a refusal passes, and a wrong token
// fails just as a missing one does.
TEST_P(LinkCheckTest, GivesTheTokenOrRefuses)
{
    EXPECT_EQ(tokenFromLink(GetParam().link), GetParam().token);
}

// Turns a plain literal or a concatenation into a QString for the row's optional field. link("")
// is therefore a text that is present but empty, which keeps the EmptyText row apart from NoUrl
// with its nullopt.
QString link(const QString& text)
{
    return text;
}

// Up to ShortThenGoodTakesTheLast the rows give a token; after that only Length16 and Length200
// do, beside the refused 15 and 201. The host must be exactly "connect" once decoded: conn%65ct
// gives an e and passes, conn%45ct gives an E and is refused. Of several t items the last decides,
// even when it is short or has no value and a good one came before. A broken escape refuses the
// link wherever these rows put it, in the host, the path or another item, however good the token
// is.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkCheckTest,
    testing::Values(LinkCase{"Typical", link("quenlark://connect?t=" + token32), token32},
                    LinkCase{"SchemeNotExamined", link("https://connect?t=" + token32), token32},
                    LinkCase{"UserPortPathFragmentAndOtherItemsNotExamined",
                             link("quenlark://me@connect:99/a/b?x=1&y&t=" + token32 + "&z=%20#part"), token32},
                    LinkCase{"EncodedHostIsDecoded", link("quenlark://conn%65ct?t=" + token32), token32},
                    LinkCase{"EncodedItemNameIsDecoded", link("quenlark://connect?%74=" + token32), token32},
                    LinkCase{"EncodedLetterCountsAsTheLetter", link("quenlark://connect?t=%41bcdefghijklmnop"),
                             QStringLiteral("Abcdefghijklmnop")},
                    LinkCase{"HyphenAndLowLineAllowed", link("quenlark://connect?t=ab-cd_ef-gh_ij-kl_"),
                             QStringLiteral("ab-cd_ef-gh_ij-kl_")},
                    LinkCase{"ShortThenGoodTakesTheLast", link("quenlark://connect?t=short&t=" + token32), token32},

                    LinkCase{"NoUrl", std::nullopt, std::nullopt}, LinkCase{"EmptyText", link(""), std::nullopt},
                    LinkCase{"UpperCaseHost", link("QUENLARK://CONNECT?t=" + token32), std::nullopt},
                    LinkCase{"MixedCaseHost", link("quenlark://Connect?t=" + token32), std::nullopt},
                    LinkCase{"EncodedUpperCaseLetterInHost", link("quenlark://conn%45ct?t=" + token32), std::nullopt},
                    LinkCase{"NoSlashesNoHost", link("quenlark:connect?t=" + token32), std::nullopt},
                    LinkCase{"OneSlashNoHost", link("quenlark:/connect?t=" + token32), std::nullopt},
                    LinkCase{"OtherHost", link("quenlark://connect.example?t=" + token32), std::nullopt},
                    LinkCase{"HostAsPath", link("quenlark:///connect?t=" + token32), std::nullopt},
                    LinkCase{"NoItemT", link("quenlark://connect?token=" + token32), std::nullopt},
                    LinkCase{"NoQuery", link("quenlark://connect"), std::nullopt},
                    LinkCase{"UpperCaseItemName", link("quenlark://connect?T=" + token32), std::nullopt},
                    LinkCase{"EmptyValue", link("quenlark://connect?t="), std::nullopt},
                    LinkCase{"ItemWithoutEquals", link("quenlark://connect?t"), std::nullopt},
                    LinkCase{"GoodThenShort", link("quenlark://connect?t=" + token32 + "&t=short"), std::nullopt},
                    LinkCase{"GoodThenWithoutValue", link("quenlark://connect?t=" + token32 + "&t"), std::nullopt},
                    LinkCase{"TokenInFragmentOnly", link("quenlark://connect#t=" + token32), std::nullopt},
                    LinkCase{"Length16", link("quenlark://connect?t=" + QString(16, 'a')), QString(16, 'a')},
                    LinkCase{"Length200", link("quenlark://connect?t=" + QString(200, 'Z')), QString(200, 'Z')},
                    LinkCase{"Length15", link("quenlark://connect?t=" + QString(15, 'a')), std::nullopt},
                    LinkCase{"Length201", link("quenlark://connect?t=" + QString(201, 'Z')), std::nullopt},
                    LinkCase{"FullStop", link("quenlark://connect?t=" + token32 + "."), std::nullopt},
                    LinkCase{"PlusStaysPlus", link("quenlark://connect?t=" + token32 + "+"), std::nullopt},
                    LinkCase{"EncodedSpace", link("quenlark://connect?t=" + token32 + "%20"), std::nullopt},
                    LinkCase{"EqualsInValue", link("quenlark://connect?t=" + token32 + "=x"), std::nullopt},
                    LinkCase{"Tilde", link("quenlark://connect?t=" + token32 + "~"), std::nullopt},
                    LinkCase{"NonAsciiLetter", link("quenlark://connect?t=" + token32 + "é"), std::nullopt},
                    LinkCase{"EncodedNonAsciiLetter", link("quenlark://connect?t=" + token32 + "%C3%A9"), std::nullopt},
                    LinkCase{"TruncatedEscape", link("quenlark://connect?t=" + token32 + "%4"), std::nullopt},
                    LinkCase{"NonHexEscape", link("quenlark://connect?t=" + token32 + "%zz"), std::nullopt},
                    LinkCase{"MalformedEscapeInHost", link("quenlark://conn%6?t=" + token32), std::nullopt},
                    LinkCase{"MalformedEscapeInAnotherItem", link("quenlark://connect?x=%G0&t=" + token32),
                             std::nullopt},
                    LinkCase{"MalformedEscapeInPath", link("quenlark://connect/%?t=" + token32), std::nullopt},
                    LinkCase{"EscapeNotUtf8InAnotherItem", link("quenlark://connect?x=%FF&t=" + token32), std::nullopt},
                    LinkCase{"EscapeNotUtf8InHost", link("quenlark://connect%C0?t=" + token32), std::nullopt},
                    LinkCase{"PortNotNumeric", link("quenlark://connect:x?t=" + token32), std::nullopt},
                    LinkCase{"SchemeNotWellFormed", link("quen lark://connect?t=" + token32), std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// %45 becomes E, so the host reads Api.Example.COM: escapes are decoded but letter case is left
// alone, in the scheme too. A caller that wants case ignored has to fold it itself. User and port
// are not part of the host.
TEST(UrlSplit, KeepsCaseAndDecodesTheHost)
{
    const std::optional<UrlParts> parts = splitUrl(QStringLiteral("HTTPS://User@Api.%45xample.COM:8443/p?q=1"));
    // Ends the test when the split fails, so that the lines below do not dereference an empty
    // optional.
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, QStringLiteral("HTTPS"));
    EXPECT_EQ(parts->host, QStringLiteral("Api.Example.COM"));
}

// What stands before the @ is user information even when it reads like an address, so a check on
// the host must see evil.example here and not 127.0.0.1.
TEST(UrlSplit, TakesTheHostAfterTheLastAtSign)
{
    const std::optional<UrlParts> parts = splitUrl(QStringLiteral("http://127.0.0.1@evil.example:80/"));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->host, QStringLiteral("evil.example"));
}

// Colons inside the brackets belong to the address and the one after them starts the port, so
// [::1]:8443 gives ::1. A missing closing bracket, or text after it that is no port, fails the
// whole split.
TEST(UrlSplit, GivesAnIpLiteralWithoutBrackets)
{
    const std::optional<UrlParts> parts = splitUrl(QStringLiteral("https://[::1]:8443/"));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->host, QStringLiteral("::1"));
    EXPECT_FALSE(splitUrl(QStringLiteral("https://[::1/")));
    EXPECT_FALSE(splitUrl(QStringLiteral("https://[::1]x/")));
}

// The query is cut at & and = before escapes are decoded, so %26%3D ends up as the value "&=" of c
// and does not make further items. The last & is followed by an empty item, which counts as the
// sixth.
TEST(UrlSplit, KeepsQueryItemsInOrderWithPlusAndMissingValues)
{
    const std::optional<UrlParts> parts = splitUrl(QStringLiteral("x://h?a=1+2&b&=v&c=%26%3D&a=&"));
    ASSERT_TRUE(parts);
    // Must be fatal: the loop below indexes queryItems by the expected size and would read past
    // the end of a shorter list.
    ASSERT_EQ(parts->queryItems.size(), 6u);
    // "b" without = has no value, while "a=" has an empty one. Both items named a stay, in their
    // order, so a caller can still tell which came last.
    const std::vector<std::pair<QString, std::optional<QString>>> expected{
        {"a", QStringLiteral("1+2")}, {"b", std::nullopt},       {"", QStringLiteral("v")},
        {"c", QStringLiteral("&=")},  {"a", QStringLiteral("")}, {"", std::nullopt}};
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(parts->queryItems[index].name, expected[index].first) << index;
        EXPECT_EQ(parts->queryItems[index].value, expected[index].second) << index;
    }
}

// Two slashes introduce a host even without a scheme. Without them "connect" is a path, and the
// split still succeeds with no host, so a caller that needs one has to check for it.
TEST(UrlSplit, ReferenceWithoutSchemeHasNone)
{
    const std::optional<UrlParts> parts = splitUrl(QStringLiteral("//connect/path"));
    ASSERT_TRUE(parts);
    EXPECT_FALSE(parts->scheme);
    EXPECT_EQ(parts->host, QStringLiteral("connect"));
    const std::optional<UrlParts> pathOnly = splitUrl(QStringLiteral("connect?t=x"));
    ASSERT_TRUE(pathOnly);
    EXPECT_FALSE(pathOnly->host);
}

}  // namespace
