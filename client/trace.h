#pragma once
// The trace a support request asks for: silent unless QUENLARK_LOG names a file, then one line a step, in the
// same file as the launcher's.

namespace client {

// Appends one printf-style line for a step of the adapter; never given a secret.
[[gnu::format(printf, 1, 2)]] void trace(const char* format, ...);

}  // namespace client
