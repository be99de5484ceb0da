#pragma once
// A FreeRDP 3 client serves the files of the remote clipboard from a FUSE file system of its own, mounted at
// "<temp>/com.freerdp.client.cliprdr.<pid>". At the end of a session it stops that file system and then looks
// at its mount point to wake the thread that serves it; when that thread has already stopped serving (3.15
// does, and so does a signal handled on the serving thread), the look waits for an answer nobody will give,
// and the client never ends. The adapter watches for that wait and aborts the file system's connection, so the
// look fails and the client ends with its own status.

#include <chrono>
#include <optional>
#include <string_view>

namespace client {

// The number of the FUSE connection (its folder under /sys/fs/fuse/connections) of the clipboard file system
// of client process pid, from the text of /proc/<pid>/mountinfo; none when the client mounted none.
std::optional<unsigned> clipboardConnection(std::string_view mountInfo, long pid);

// True when a thread's /proc wait channel is a FUSE request waiting for its answer, or for its connection to
// take it.
bool waitsForFuseAnswer(std::string_view waitChannel);

// True when a thread's /proc wait channel is a FUSE file system's server waiting for the next request: the
// thread that serves the clipboard's files, while it still does.
bool waitsForFuseRequest(std::string_view waitChannel);

// One look at the client.
struct ClipboardLook {
    bool threadWaits = false;       // a thread of the client waits for a FUSE answer
    bool threadServes = false;      // a thread of the client waits for a FUSE request to serve
    bool clipboardMounted = false;  // the client has a clipboard file system of its own mounted
    // Requests its connection has waiting; none where the FUSE control folder is not mounted, which tells.
    std::optional<unsigned long> requestsWaiting;
};

enum class StallAction {
    None,
    AbortConnection,  // abort the clipboard's FUSE connection, so the wait fails and the client ends itself
    Terminate,        // send the client SIGTERM
    Kill,             // send the client SIGKILL
};

// Decides, from looks at the client, when it waits on its own clipboard file system for good, and what frees it.
// Stalled: in every look over stallTime, a thread of the client has waited for a FUSE answer while no thread
// of it served FUSE requests, its clipboard file system was mounted and, where that can be seen, that
// connection had requests waiting. Then nobody is left to answer the wait. A healthy clipboard has its serving
// thread back at the next request at once, also while a paste is under way and another thread of the client
// waits on some other FUSE file system; a file manager reading the clipboard's files makes requests wait too,
// but no thread of the client then waits for their answers.
class ClipboardStallWatch {
public:
    static constexpr std::chrono::milliseconds stallTime{2000};
    // How long a terminated client has before it is killed.
    static constexpr std::chrono::milliseconds killTime{3000};

    // One look at time now; AbortConnection once, when the client is stalled, and Kill once, the first look
    // killTime after abortFailed.
    StallAction look(std::chrono::steady_clock::time_point now, const ClipboardLook& seen);
    // The connection could not be aborted (no control folder to write to): the client is to be ended instead.
    // Always Terminate.
    StallAction abortFailed(std::chrono::steady_clock::time_point now);

private:
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
    std::optional<std::chrono::steady_clock::time_point> terminatedAt_;
    bool aborted_ = false;
    bool killed_ = false;
};

// How long the adapter sleeps before its next look: a second while the client has written to its log in the last
// five seconds (a session's end is logged), ten seconds in a quiet session, so an idle session costs a wake-up
// every ten seconds.
std::chrono::milliseconds nextLookIn(std::chrono::steady_clock::duration sinceLastLog);

}  // namespace client
