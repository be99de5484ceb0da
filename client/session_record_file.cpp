/*
 * Announces a running session through a small file in the user's runtime folder and takes it back
 * when the session ends. publishSession builds the text from this process's id and start mark,
 * writes it and remembers the path in publishedPath; withdrawSession unlinks that path, then the
 * claims holding exactly this process's own text. A failure costs only the record: it is at most
 * traced, and the caller learns nothing of it.
 */
#include "client/session_record_file.h"

#include "client/core/session_record.h"
#include "client/descriptors.h"
#include "client/trace.h"
#include "contract/contract.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace client {

namespace {

// Set only once the record stands under its final name, so withdrawSession never unlinks a path
// this process failed to write.
std::string publishedPath;

bool writeFile(const std::string& path, const std::string& text)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    // A short write, as on a full disk, counts as failure; close runs first in the return, so the
    // descriptor is released either way.
    const bool written = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(descriptor) == 0 && written;
}

// Whether the file at path holds exactly text: a regular file, opened without waiting on anything else.
bool holdsExactly(const std::string& path, const std::string& text)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat status {};
    // One byte more than text, so a longer file shows itself: against 40 bytes of text, a 41-byte
    // file reads 41 and is refused.
    std::string readText(text.size() + 1, '\0');
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    const ssize_t count = regular ? read(descriptor, readText.data(), readText.size()) : -1;
    close(descriptor);
    return count == static_cast<ssize_t>(text.size()) && readText.compare(0, text.size(), text) == 0;
}

// Removes the claims on a computer that name this process: the launcher took one just before it became this
// adapter, so that no second session to the same computer could start before this one had its record.
void releaseComputerClaims()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return;
    }
    const auto stat = readSmallFile("/proc/self/stat", 4096);
    const auto mark = stat ? startMarkFromStat(*stat) : std::nullopt;
    if (!mark) {
        return;
    }
    // Becoming another program by exec keeps process id and start time, so the launcher's text
    // still matches here; a claim left by an earlier process with the same id differs in its mark
    // and stays.
    const std::string own = contract::computerClaimText(getpid(), *mark);
    const std::string folder = std::string(runtime) + "/quenlark";
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        const std::string path = folder + "/" + entry->d_name;
        if (std::string_view(entry->d_name).starts_with(contract::computerClaimPrefix) && holdsExactly(path, own)) {
            unlink(path.c_str());
            trace("computer claim removed: %s", path.c_str());
        }
    }
    closedir(entries);
}

}  // namespace

void publishSession(const std::string& address, pid_t client)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        trace("no runtime folder: the session has no record");
        return;
    }
    const auto stat = readSmallFile("/proc/self/stat", 4096);
    const auto mark = stat ? startMarkFromStat(*stat) : std::nullopt;
    const auto text = mark ? sessionRecordText(address, getpid(), *mark, client) : std::nullopt;
    if (!text) {
        trace("the session's record cannot be written");
        return;
    }
    const std::string folder = std::string(runtime) + "/quenlark";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        trace("the session's record cannot be written: %s: %s", folder.c_str(), std::strerror(errno));
        return;
    }
    const std::string path = folder + "/session-" + std::to_string(getpid());
    // The leading dot keeps the unfinished file from passing for a record, since launchers look
    // for names starting with session-.
    const std::string aside = folder + "/.session-" + std::to_string(getpid());
    if (!writeFile(aside, *text) || rename(aside.c_str(), path.c_str()) != 0) {
        trace("the session's record cannot be written: %s: %s", path.c_str(), std::strerror(errno));
        unlink(aside.c_str());
        return;
    }
    publishedPath = path;
    trace("session record written: %s", path.c_str());
}

void withdrawSession()
{
    if (!publishedPath.empty()) {
        unlink(publishedPath.c_str());
        publishedPath.clear();
    }
    releaseComputerClaims();
}

}  // namespace client
