#include "connect/session_records.h"
#include "contract/contract.h"
#include "tests/roads/connect/http_fixture.h"
#include "tests/roads/connect/redeem_road.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using namespace redeem_road;

class OneSessionRoad : public RedeemRoad {
protected:
    QString sharedFolder() const { return runtimeFolder() + QStringLiteral("/quenlark"); }
    QString claimPath() const { return sharedFolder() + QLatin1Char('/') + tokenClaimName(token); }

    void place(const QString& name, const QByteArray& bytes, double secondsAgo = 0)
    {
        ASSERT_TRUE(QDir().mkpath(sharedFolder()));
        QFile file(sharedFolder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const double when = static_cast<double>(::time(nullptr)) - secondsAgo;
        const timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(file.fileName()).constData(), times), 0);
    }
};

// A record of a session whose adapter is this test's own process, which is alive, and whose client is 4242.
QByteArray liveRecord(const QByteArray& address)
{
    return "address=" + address + "\nadapter=" + QByteArray::number(::getpid())
        + "\nstarted=" + platform::processStartMark(::getpid()).value() + "\nclient=4242\n";
}

// ---- The same link twice ----------------------------------------------------------------------------

struct ClaimCase {
    const char* name;
    std::optional<double> claimedSecondsAgo;  // none: no claim there
    bool redeems;
};

class TokenClaimRoad : public OneSessionRoad, public testing::WithParamInterface<ClaimCase> {};

TEST_P(TokenClaimRoad, LeavesSilentlyOnlyOnAClaimOfTheLastMinute)
{
    if (GetParam().claimedSecondsAgo)
        place(tokenClaimName(token), {}, *GetParam().claimedSecondsAgo);
    HttpFixture server(answering(200, goodDetails));
    const RoadEnd end = openLinkWithApi(server.base());
    const recording::Recorder& r = recording::recorder();
    EXPECT_TRUE(r.alerts.empty());
    if (GetParam().redeems) {
        EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(r.executions.size(), 1u);
    } else {
        EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
        EXPECT_EQ(end.status, 0);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(r.executions.empty());
    }
    // The claim is this launcher's now, or still the other's; it never holds the token.
    const QFileInfo claim(claimPath());
    ASSERT_TRUE(claim.exists());
    EXPECT_EQ(claim.size(), 0);
    EXPECT_LT(std::abs(claim.lastModified().secsTo(QDateTime::currentDateTime())), 55);
    if (GetParam().redeems) {
        EXPECT_EQ(claim.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Claims, TokenClaimRoad,
                         testing::Values(ClaimCase{"NoClaim", std::nullopt, true},
                                         ClaimCase{"ClaimedJustNow", 0.0, false},
                                         ClaimCase{"ClaimedFiftySecondsAgo", 50.0, false},
                                         ClaimCase{"ClaimedSeventySecondsAgo", 70.0, true},
                                         // Dated ahead: made before the clock was set back.
                                         ClaimCase{"ClaimedTwoHoursAhead", -7200.0, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(OneSessionRoad, StaleClaimsOfOtherLinksAreSweptAndRecentOnesKept)
{
    const QString stale = tokenClaimName(QStringLiteral("another-token-of-an-hour-ago"));
    const QString recent = tokenClaimName(QStringLiteral("another-token-of-just-now"));
    place(stale, {}, 3600);
    place(recent, {}, 5);
    place(QStringLiteral("unrelated"), "kept", 3600);
    HttpFixture server(answering(200, goodDetails));
    ASSERT_EQ(openLinkWithApi(server.base()).kind, RoadEnd::Kind::Replaced);
    QStringList names = QDir(sharedFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    QStringList expected{recent, tokenClaimName(token), QStringLiteral("unrelated"),
                         computerClaimName(QStringLiteral("127.0.0.1:3390")), QStringLiteral("computers.lock")};
    expected.sort();
    EXPECT_EQ(names, expected);
}

TEST_F(OneSessionRoad, WithoutARuntimeFolderTheLinkIsRedeemedUnclaimed)
{
    for (const std::optional<QByteArray>& value :
         {std::optional<QByteArray>(), std::optional<QByteArray>("relative")}) {
        SCOPED_TRACE(value.value_or("unset").constData());
        recording::reset();
        if (value)
            qputenv("XDG_RUNTIME_DIR", *value);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        HttpFixture server(answering(200, goodDetails));
        EXPECT_EQ(openLinkWithApi(server.base()).kind, RoadEnd::Kind::Replaced);
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative")));
    }
}

TEST_F(OneSessionRoad, AClaimThatCannotBeMadeDoesNotStopTheRoad)
{
    // A file where the folder should be: nothing can be created in it.
    ASSERT_TRUE(QDir().mkpath(runtimeFolder()));
    QFile blocker(sharedFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HttpFixture server(answering(200, goodDetails));
    EXPECT_EQ(openLinkWithApi(server.base()).kind, RoadEnd::Kind::Replaced);
    EXPECT_EQ(server.requests().size(), 1u);
}

// ---- A second link to a computer with a running session -----------------------------------------------

struct RecordCase {
    const char* name;
    std::function<QByteArray()> record;
    bool raises;       // the running session's window comes forward and no client starts
    bool recordStays;  // a record of a dead session is removed
};

class RunningSessionRoad : public OneSessionRoad, public testing::WithParamInterface<RecordCase> {};

TEST_P(RunningSessionRoad, RaisesTheSessionOfTheSameComputerInsteadOfStartingAnother)
{
    place(QStringLiteral("session-77"), GetParam().record());
    HttpFixture server(answering(200, goodDetails));
    const RoadEnd end = openLinkWithApi(server.base());
    const recording::Recorder& r = recording::recorder();
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_EQ(server.requests().size(), 1u);
    if (GetParam().raises) {
        EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
        EXPECT_EQ(end.status, 0);
        EXPECT_TRUE(r.executions.empty());
        EXPECT_EQ(r.raisedProcesses, std::vector<qint64>{4242});
    } else {
        EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
        EXPECT_EQ(r.executions.size(), 1u);
        EXPECT_TRUE(r.raisedProcesses.empty());
    }
    EXPECT_EQ(QFileInfo::exists(sharedFolder() + QStringLiteral("/session-77")), GetParam().recordStays);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RunningSessionRoad,
    testing::Values(
        RecordCase{"SameComputer", [] { return liveRecord("127.0.0.1:3390"); }, true, true},
        RecordCase{"SameHostOtherPort", [] { return liveRecord("127.0.0.1:3389"); }, false, true},
        RecordCase{"OtherHostSamePort", [] { return liveRecord("127.0.0.2:3390"); }, false, true},
        // The adapter was killed and its number is used by a process that started at another time.
        RecordCase{"ProcessNumberReused", [] { return liveRecord("127.0.0.1:3390").replace("started=", "started=1"); },
                   false, false},
        RecordCase{"AdapterGone",
                   [] { return QByteArray("address=127.0.0.1:3390\nadapter=2147483647\nstarted=5\nclient=4242\n"); },
                   false, false},
        RecordCase{"Malformed", [] { return QByteArray("address=127.0.0.1:3390\n"); }, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- A second token for a computer whose session is starting -------------------------------------------

// The claim that process id holds, with its real start mark or, with markPrefix, a mark it never had.
QByteArray claimOf(qint64 id, const QByteArray& markPrefix = {})
{
    return QByteArray::fromStdString(contract::computerClaimText(
        static_cast<long>(id), (markPrefix + platform::processStartMark(id).value()).toStdString()));
}

struct ComputerClaimCase {
    const char* name;
    QString claimedAddress;  // empty: no claim there
    std::function<QByteArray()> claim;
    bool leaves;  // the road ends silently without a client, the claim left as it was
};

class ComputerClaimRoad : public OneSessionRoad, public testing::WithParamInterface<ComputerClaimCase> {};

TEST_P(ComputerClaimRoad, LeavesOnlyWhileALiveProcessHoldsTheSameComputer)
{
    const QString claimedPath = sharedFolder() + QLatin1Char('/') + computerClaimName(GetParam().claimedAddress);
    if (!GetParam().claimedAddress.isEmpty())
        place(computerClaimName(GetParam().claimedAddress), GetParam().claim());
    HttpFixture server(answering(200, goodDetails));
    const RoadEnd end = openLinkWithApi(server.base());
    const recording::Recorder& r = recording::recorder();
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(r.raisedProcesses.empty());
    const QString ownPath = sharedFolder() + QLatin1Char('/') + computerClaimName(QStringLiteral("127.0.0.1:3390"));
    QFile own(ownPath);
    if (GetParam().leaves) {
        EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
        EXPECT_EQ(end.status, 0);
        EXPECT_TRUE(r.executions.empty());
        ASSERT_TRUE(own.open(QIODevice::ReadOnly));
        EXPECT_EQ(own.readAll(), GetParam().claim());
        return;
    }
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    EXPECT_EQ(r.executions.size(), 1u);
    // The computer is this process's now: the client about to replace it keeps its number and start.
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), claimOf(::getpid()));
    EXPECT_EQ(
        own.permissions()
            & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther | QFileDevice::WriteGroup),
        0);
    // Another computer's claim is no business of this road.
    if (!GetParam().claimedAddress.isEmpty() && claimedPath != ownPath) {
        QFile other(claimedPath);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), GetParam().claim());
    }
}

// Process 1 runs as long as the machine (or the namespace) does, and is never this test.
INSTANTIATE_TEST_SUITE_P(
    Claims, ComputerClaimRoad,
    testing::Values(
        ComputerClaimCase{"NoClaim", {}, {}, false},
        ComputerClaimCase{"HeldByALiveProcess", QStringLiteral("127.0.0.1:3390"), [] { return claimOf(1); }, true},
        ComputerClaimCase{"AnotherComputerHeld", QStringLiteral("127.0.0.1:3389"), [] { return claimOf(1); }, false},
        ComputerClaimCase{"HolderGone", QStringLiteral("127.0.0.1:3390"),
                          [] { return QByteArray("adapter=2147483647\nstarted=5\n"); }, false},
        // The holder ended and its number went to a process that started at another time.
        ComputerClaimCase{"ProcessNumberReused", QStringLiteral("127.0.0.1:3390"), [] { return claimOf(1, "1"); },
                          false},
        ComputerClaimCase{"Malformed", QStringLiteral("127.0.0.1:3390"), [] { return QByteArray("adapter=1\n"); },
                          false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
