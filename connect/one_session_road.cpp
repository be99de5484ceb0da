// The claims and session records live in <runtime folder>/quenlark, which the user's login owns: the client
// adapter writes a session record there (session-<pid>) while its client runs and removes it when it ends, and
// removes the claim on its computer (computer-<hash>) that the launcher took in the same process.
#include "connect/one_session.h"
#include "connect/session_records.h"
#include "contract/contract.h"
#include "platform/platform.h"

#include <cerrno>

namespace {

// Far larger than any record the adapter writes.
constexpr qsizetype longestRecord = 4096;

std::optional<QString> sharedFolder()
{
    const std::optional<QString> runtime = platform::runtimeFolder();
    if (!runtime)
        return std::nullopt;
    return *runtime + QStringLiteral("/quenlark");
}

// Stale claims go, so the folder holds only the last minute's. Each is renamed to a name of this process's
// first: of two launchers sweeping at once only one can take it away.
void sweepStaleClaims(const QString& folder, double now)
{
    for (const QString& name : platform::entryNames(folder)) {
        if (!isTokenClaimName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const std::optional<double> claimedAt = platform::entryModificationTime(path);
        if (!claimedAt || claimIsRecent(*claimedAt, now))
            continue;
        const QString aside = folder + QStringLiteral("/.swept-%1").arg(platform::processId());
        if (platform::renameEntry(path, aside))
            platform::removePath(aside);
    }
}

// The process the claim at path names, when it runs now: a launcher about to start that computer's session, or
// its adapter. One whose process is gone (a session that was killed, a launcher that stopped short of its client)
// or that cannot be read holds nothing.
std::optional<qint64> claimHolder(const QString& path)
{
    const platform::Result<QByteArray> bytes = platform::readRegularFile(path, longestRecord);
    const std::optional<ComputerClaim> claim = bytes ? computerClaimFrom(*bytes) : std::nullopt;
    if (!claim || platform::processStartMark(claim->holder) != claim->holderMark)
        return std::nullopt;
    return claim->holder;
}

}  // namespace

void claimToken(const QString& token)
{
    const std::optional<QString> folder = sharedFolder();
    if (!folder) {
        platform::traceStep(QStringLiteral("link road: no runtime folder, the link is not claimed"));
        return;
    }
    platform::createFolder(*folder);
    sweepStaleClaims(*folder, platform::currentTime());
    switch (platform::createNewFile(*folder + QLatin1Char('/') + tokenClaimName(token))) {
    case platform::NewFile::Created:
        platform::traceStep(QStringLiteral("link road: link claimed"));
        return;
    case platform::NewFile::AlreadyThere:
        // The other launcher redeems it and tells the user whatever there is to tell.
        platform::traceStep(QStringLiteral("link road: another launcher claimed this link in the last minute, "
                                           "leaving"));
        platform::exitProcess(0);
    case platform::NewFile::Failed:
        break;
    }
    // A claim that cannot be made does not stop the road: the service still takes each token once.
    platform::traceFailure(QStringLiteral("link road: the link could not be claimed"), errno);
}

void bringRunningSessionForward(const QString& serverArgument)
{
    const std::optional<QString> folder = sharedFolder();
    if (!folder || !serverArgument.startsWith(QStringLiteral("/v:")))
        return;
    const QString address = serverArgument.mid(3);
    for (const QString& name : platform::entryNames(*folder)) {
        if (!isSessionRecordName(name))
            continue;
        const QString path = *folder + QLatin1Char('/') + name;
        const platform::Result<QByteArray> bytes = platform::readRegularFile(path, longestRecord);
        const std::optional<SessionRecord> record = bytes ? sessionRecordFrom(*bytes) : std::nullopt;
        if (!record)
            continue;
        // An adapter that was killed could not remove its record.
        if (platform::processStartMark(record->adapter) != record->adapterMark) {
            platform::removePath(path);
            continue;
        }
        if (record->address != address)
            continue;
        const bool raised = platform::raiseWindowsOfProcess(record->client);
        platform::traceStep(QStringLiteral("link road: a session to %1 runs already (process %2), %3")
                                .arg(address)
                                .arg(record->adapter)
                                .arg(raised ? QStringLiteral("its window brought forward")
                                            : QStringLiteral("its window could not be brought forward")));
        platform::exitProcess(0);
    }
}

void claimComputer(const QString& serverArgument)
{
    const std::optional<QString> folder = sharedFolder();
    const std::optional<QByteArray> ownMark = platform::processStartMark(platform::processId());
    if (!folder || !serverArgument.startsWith(QStringLiteral("/v:")) || !ownMark)
        return;
    const QString address = serverArgument.mid(3);
    platform::createFolder(*folder);
    // Looking and claiming are one step for the user's launchers: two that look at once would both find the
    // computer free. Each holds the lock for well under a millisecond, and never past its exec.
    const int lock = platform::lockFileExclusively(*folder + QStringLiteral("/computers.lock"), 2000);
    if (lock < 0) {
        // A claim that cannot be made does not stop the road, as for the link's.
        platform::traceFailure(QStringLiteral("link road: the computer could not be claimed"), errno);
        return;
    }
    const QString path = *folder + QLatin1Char('/') + computerClaimName(address);
    if (const std::optional<qint64> holder = claimHolder(path)) {
        platform::closeDescriptor(lock);
        // Its session may be found by now; otherwise it is still starting, and shows itself in a moment.
        bringRunningSessionForward(serverArgument);
        platform::traceStep(
            QStringLiteral("link road: a session to %1 is starting (process %2), leaving").arg(address).arg(*holder));
        platform::exitProcess(0);
    }
    const QByteArray text = QByteArray::fromStdString(
        contract::computerClaimText(static_cast<long>(platform::processId()), ownMark->toStdString()));
    const bool claimed = platform::writePrivateFileAtomically(path, text);
    const int error = errno;
    platform::closeDescriptor(lock);
    if (claimed)
        platform::traceStep(QStringLiteral("link road: computer claimed"));
    else
        platform::traceFailure(QStringLiteral("link road: the computer could not be claimed"), error);
}
