#pragma once
// The launcher writes the whole hand-off before the client exists to read it, so the pipe must take
// everything at once: a write it cannot hold would wait for a reader that never comes.

#include <QtGlobal>

namespace platform {

// Whether the empty pipe whose write end this is takes bytes in one write without a reader, enlarged
// where the user's allowance permits; a pipe holding bytes, a read end or no pipe at all answers no.
// Linux: F_GETPIPE_SZ, then F_SETPIPE_SZ. macOS can neither tell nor set a pipe's size (16 KiB, growing
// to 64 KiB only when the kernel has room): there it is a socket pair's SO_SNDBUF (docs/macos.md).
[[nodiscard]] bool pipeCanTake(int writeEnd, qsizetype bytes);

}  // namespace platform
