/*
 * Pins down the names and the contents of token claims, computer claims and session records.
 * Tokens and computer addresses are hashed into names, which are checked against fixed values and
 * against the functions that recognise a kind of name. Stored bytes are read back into a
 * SessionRecord or a ComputerClaim, or into nothing, by two readers run over tables. The readers
 * differ in strictness: a session record may hold lines the reader does not know, a computer claim
 * may not.
 */
#include "connect/session_records.h"
#include "contract/contract.h"

#include <gtest/gtest.h>

namespace {

// The name is "link-" and the SHA-256 in hex, so it can be seen without giving the token away. The
// expected value is written out, so a change of prefix, hash or text encoding fails here.
TEST(TokenClaimName, IsTheTokensHashAndNeverTheToken)
{
    // sha256sum of the token's bytes.
    EXPECT_EQ(tokenClaimName(QStringLiteral("abcdefghijklmnop")),
              QStringLiteral("link-f39dac6cbaba535e2c207cd0cd8f154974223c848f727f98b3564cea569b41cf"));
    // The tokens differ only in their last letter, p and q, and still must not share a claim.
    EXPECT_NE(tokenClaimName(QStringLiteral("abcdefghijklmnop")), tokenClaimName(QStringLiteral("abcdefghijklmnoq")));
    EXPECT_TRUE(isTokenClaimName(tokenClaimName(QStringLiteral("abcdefghijklmnop"))));
    // 63 digits, one fewer than a SHA-256 has in hex: the right prefix alone is not enough.
    EXPECT_FALSE(isTokenClaimName(QStringLiteral("link-") + QString(63, QLatin1Char('a'))));
    EXPECT_FALSE(isTokenClaimName(QStringLiteral("session-12")));
}

// Measured against 1000, the limit is exclusive on both sides: 941 and 1059 are 59 seconds away
// and recent, 940 and 1060 are exactly 60 away and not. A claim dated slightly ahead still counts,
// as can happen when the clock is set back.
TEST(ClaimIsRecent, ForAMinuteEitherWay)
{
    const struct {
        double claimedAt;
        bool recent;
    } cases[] = {{1000.0, true}, {941.0, true}, {940.0, false}, {1059.0, true}, {1060.0, false}, {0.0, false}};
    for (const auto& [claimedAt, recent] : cases)
        EXPECT_EQ(claimIsRecent(claimedAt, 1000.0), recent) << claimedAt;
}

struct RecordCase {
    const char* name;
    QByteArray bytes;
    std::optional<SessionRecord> expected;
};

class SessionRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(SessionRecordTest, ReadsWhatTheAdapterWrites)
{
    const std::optional<SessionRecord> record = sessionRecordFrom(GetParam().bytes);
    // Fatal, so that past this line both optionals hold a value or neither does. The return below
    // then covers the refused rows, and expected can be dereferenced.
    ASSERT_EQ(record.has_value(), GetParam().expected.has_value());
    if (!record)
        return;
    EXPECT_EQ(record->address, GetParam().expected->address);
    EXPECT_EQ(record->adapter, GetParam().expected->adapter);
    EXPECT_EQ(record->adapterMark, GetParam().expected->adapterMark);
    EXPECT_EQ(record->client, GetParam().expected->client);
}

// Address, adapter, started and client are all required, though the last line end is not. Process
// numbers must be whole and positive: 0, -5 and 3x refuse the record. The started value is kept as
// text in adapterMark. An unknown name=value line is skipped, so a writer may add one, but a line
// without = refuses everything.
INSTANTIATE_TEST_SUITE_P(
    Records, SessionRecordTest,
    testing::Values(RecordCase{"Whole", "address=127.0.0.1:3390\nadapter=812\nstarted=5512\nclient=813\n",
                               SessionRecord{QStringLiteral("127.0.0.1:3390"), 812, "5512", 813}},
                    RecordCase{"Ipv6AndNoLastLineEnd", "address=[::1]:3389\nadapter=1\nstarted=9\nclient=2",
                               SessionRecord{QStringLiteral("[::1]:3389"), 1, "9", 2}},
                    RecordCase{"UnknownLinesIgnored", "address=h:1\nadapter=3\nstarted=4\nclient=5\nlater=x\n",
                               SessionRecord{QStringLiteral("h:1"), 3, "4", 5}},
                    RecordCase{"NoClient", "address=h:1\nadapter=3\nstarted=4\n", std::nullopt},
                    RecordCase{"NoAddress", "address=\nadapter=3\nstarted=4\nclient=5\n", std::nullopt},
                    RecordCase{"NoStart", "address=h:1\nadapter=3\nclient=5\n", std::nullopt},
                    RecordCase{"ProcessZero", "address=h:1\nadapter=0\nstarted=4\nclient=5\n", std::nullopt},
                    RecordCase{"ProcessNegative", "address=h:1\nadapter=3\nstarted=4\nclient=-5\n", std::nullopt},
                    RecordCase{"ProcessNotANumber", "address=h:1\nadapter=3x\nstarted=4\nclient=5\n", std::nullopt},
                    RecordCase{"LineWithoutEquals", "address=h:1\nadapter=3\nstarted=4\nclient=5\nbroken\n",
                               std::nullopt},
                    RecordCase{"Empty", "", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// The port is part of what is hashed, so 3390 and 3389 on one host count as two computers.
TEST(ComputerClaimName, IsTheHashOfTheAddressOnePerComputer)
{
    // sha256sum of the address's bytes.
    EXPECT_EQ(computerClaimName(QStringLiteral("127.0.0.1:3390")),
              QStringLiteral("computer-f4f2acc34a01de8c40c4db197fef6599b993e5b37c09f52d33a3371e896b1e8d"));
    EXPECT_NE(computerClaimName(QStringLiteral("127.0.0.1:3390")), computerClaimName(QStringLiteral("127.0.0.1:3389")));
    // A computer claim's name must not pass for either of the other two kinds.
    EXPECT_FALSE(isSessionRecordName(computerClaimName(QStringLiteral("127.0.0.1:3390"))));
    EXPECT_FALSE(isTokenClaimName(computerClaimName(QStringLiteral("127.0.0.1:3390"))));
}

struct ClaimCase {
    const char* name;
    QByteArray bytes;
    std::optional<qint64> holder;  // with the mark "5512"
};

class ComputerClaimTest : public testing::TestWithParam<ClaimCase> {};

TEST_P(ComputerClaimTest, ReadsOnlyWhatTheLauncherWrites)
{
    const std::optional<ComputerClaim> claim = computerClaimFrom(GetParam().bytes);
    ASSERT_EQ(claim.has_value(), GetParam().holder.has_value());
    if (!claim)
        return;
    EXPECT_EQ(claim->holder, *GetParam().holder);
    // The mark is 5512 in each accepted row, so the table carries only the holder.
    EXPECT_EQ(claim->holderMark, "5512");
}

// AsWritten reads what contract::computerClaimText makes, which ties reader and writer together,
// and Spelled fixes the same text by hand, so a change to both at once is noticed too. The form
// must match exactly, in the order of lines and their number. Because the last line end is
// required, a file cut off at "started=55" is not taken for a whole claim with the mark 55.
INSTANTIATE_TEST_SUITE_P(
    Claims, ComputerClaimTest,
    testing::Values(ClaimCase{"AsWritten", QByteArray::fromStdString(contract::computerClaimText(812, "5512")), 812},
                    ClaimCase{"Spelled", "adapter=812\nstarted=5512\n", 812},
                    ClaimCase{"NoLastLineEnd", "adapter=812\nstarted=5512", std::nullopt},
                    ClaimCase{"LinesSwapped", "started=5512\nadapter=812\n", std::nullopt},
                    ClaimCase{"MoreLines", "adapter=812\nstarted=5512\naddress=h:1\n", std::nullopt},
                    ClaimCase{"NoMark", "adapter=812\nstarted=\n", std::nullopt},
                    ClaimCase{"ProcessZero", "adapter=0\nstarted=5512\n", std::nullopt},
                    ClaimCase{"ProcessNotANumber", "adapter=81x\nstarted=5512\n", std::nullopt},
                    // A claim file made but not yet written holds nothing.
                    ClaimCase{"Empty", "", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
