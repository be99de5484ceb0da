/*
 * Holds the decisions about a stalled clipboard file system without touching the system itself:
 * text from /proc and the current time come in, answers go out. The parsers turn mount lines and
 * wait channels into facts, which the caller packs into a look. The watch then moves one way, from
 * waiting to aborted and, if the abort failed, to terminated and killed. Only the waiting stage
 * can be reset.
 */
#include "client/core/clipboard_stall.h"

#include <array>
#include <charconv>
#include <string>

namespace client {

namespace {

// The space-separated field number index (from 0) of a mountinfo line.
std::string_view field(std::string_view line, int index)
{
    // Each pass cuts one field off the front: index 1 of "a b c" gives "b", and index 3 gives an
    // empty view because the line runs out first.
    for (int current = 0;; ++current) {
        const std::size_t end = line.find(' ');
        if (current == index) {
            return line.substr(0, end);
        }
        if (end == std::string_view::npos) {
            return {};
        }
        line.remove_prefix(end + 1);
    }
}

std::string_view lastComponent(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// For pid 4242, the line "98 25 0:57 / /tmp/com.freerdp.client.cliprdr.4242 rw - fuse.x x rw"
// gives 57, the device's minor number. The pid in the name keeps another client's clipboard from
// matching. A line that fails a check is skipped and the search goes on.
std::optional<unsigned> clipboardConnection(std::string_view mountInfo, long pid)
{
    const std::string mountName = "com.freerdp.client.cliprdr." + std::to_string(pid);
    while (!mountInfo.empty()) {
        const std::size_t end = mountInfo.find('\n');
        const std::string_view line = mountInfo.substr(0, end);
        mountInfo.remove_prefix(end == std::string_view::npos ? mountInfo.size() : end + 1);

        // "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER"
        const std::size_t separator = line.find(" - ");
        // The type is looked up behind the separator because the number of optional fields before
        // it varies; the mount point has a fixed place, field 4.
        if (separator == std::string_view::npos || lastComponent(field(line, 4)) != mountName) {
            continue;
        }
        const std::string_view type = field(line.substr(separator + 3), 0);
        if (type != "fuse" && type.substr(0, 5) != "fuse.") {
            continue;
        }
        const std::string_view device = field(line, 2);
        const std::size_t colon = device.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view minor = device.substr(colon + 1);
        unsigned connection = 0;
        const auto [rest, error] = std::from_chars(minor.data(), minor.data() + minor.size(), connection);
        // The whole minor must be digits that fit an unsigned, so a partly read number never names
        // some other connection.
        if (error == std::errc{} && rest == minor.data() + minor.size() && !minor.empty()) {
            return connection;
        }
    }
    return std::nullopt;
}

bool waitsForFuseAnswer(std::string_view waitChannel)
{
    // request_wait_answer (or what a kernel inlined it into) waits for the answer; fuse_get_req waits for a
    // connection whose serving thread never answered its first request to take any.
    constexpr std::array<std::string_view, 4> channels = {"request_wait_answer", "__fuse_request_send",
                                                          "fuse_simple_request", "fuse_get_req"};
    while (!waitChannel.empty() && (waitChannel.back() == '\n' || waitChannel.back() == ' ')) {
        waitChannel.remove_suffix(1);
    }
    for (const std::string_view channel : channels) {
        if (waitChannel == channel) {
            return true;
        }
    }
    return false;
}

bool waitsForFuseRequest(std::string_view waitChannel)
{
    while (!waitChannel.empty() && (waitChannel.back() == '\n' || waitChannel.back() == ' ')) {
        waitChannel.remove_suffix(1);
    }
    return waitChannel == "fuse_dev_do_read";
}

StallAction ClipboardStallWatch::look(std::chrono::steady_clock::time_point now, const ClipboardLook& seen)
{
    // Tested before aborted_, which is also set by the time an abort fails; in the other order
    // Kill would never be reached.
    if (terminatedAt_) {
        if (killed_ || now - *terminatedAt_ < killTime) {
            return StallAction::None;
        }
        killed_ = true;
        return StallAction::Kill;
    }
    if (aborted_) {
        return StallAction::None;
    }
    // An unknown request count is taken as 1, so a missing control folder does not hide a stall.
    const bool stalled =
        seen.threadWaits && !seen.threadServes && seen.clipboardMounted && seen.requestsWaiting.value_or(1) != 0;
    if (!stalled) {
        waitingSince_.reset();
        return StallAction::None;
    }
    if (!waitingSince_) {
        waitingSince_ = now;
    }
    // With looks at 10, 11 and 12 s, all stalled, the first two give None and the third, at
    // exactly 2000 ms, gives AbortConnection. One look without a stall in between starts the count
    // anew.
    if (now - *waitingSince_ < stallTime) {
        return StallAction::None;
    }
    aborted_ = true;
    return StallAction::AbortConnection;
}

StallAction ClipboardStallWatch::abortFailed(std::chrono::steady_clock::time_point now)
{
    terminatedAt_ = now;
    return StallAction::Terminate;
}

std::chrono::milliseconds nextLookIn(std::chrono::steady_clock::duration sinceLastLog)
{
    using std::chrono::seconds;
    return sinceLastLog < seconds(5) ? seconds(1) : seconds(10);
}

}  // namespace client
