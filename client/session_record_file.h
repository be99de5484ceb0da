#pragma once
// This session's record in the user's runtime folder (client/core/session_record.h), there while the client runs.

#include <string>

#include <sys/types.h>

namespace client {

// Writes the record of a session to address whose window belongs to process client; nothing without
// XDG_RUNTIME_DIR. A launcher never sees half a record: it is written aside and renamed into place.
void publishSession(const std::string& address, pid_t client);

// Removes the record written, if any, and the claim on the session's computer that the launcher took in this
// process before it became the adapter.
void withdrawSession();

}  // namespace client
