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

// Decides, from looks at the client, when it waits on its own clipboard file system for good: a thread of the
// client has waited for a FUSE answer, and the clipboard connection has had requests waiting, in every look
// over stallTime. A file manager reading the remote clipboard's files makes requests wait too, but no thread
// of the client then waits for their answers.
class ClipboardStallWatch {
public:
    static constexpr std::chrono::milliseconds stallTime{2000};

    // One look at time now: whether a thread of the client waits for a FUSE answer, and how many requests the
    // clipboard connection has waiting. True once: then the connection is to be aborted.
    bool look(std::chrono::steady_clock::time_point now, bool threadWaits, unsigned long requestsWaiting);

private:
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
    bool aborted_ = false;
};

// How long the adapter sleeps before its next look: a second while the client has written to its log in the last
// five seconds (a session's end is logged), ten seconds in a quiet session, so an idle session costs a wake-up
// every ten seconds.
std::chrono::milliseconds nextLookIn(std::chrono::steady_clock::duration sinceLastLog);

}  // namespace client
