#pragma once
// The record that makes a running session findable: a launcher given a link to the same computer brings this
// session's window forward instead of starting a second one. It lies in <XDG_RUNTIME_DIR>/quenlark as
// session-<adapter pid>, one "name=value" a line, while the client runs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// The server of the session: the value of the last "/v:" argument (the one the client uses); none without one,
// as for an RDP file.
std::optional<std::string> serverAddress(const std::vector<std::string>& arguments);

// The start mark of a process: field 22 of its /proc/<pid>/stat text, its start time since boot; none when the
// text has no such field.
std::optional<std::string> startMarkFromStat(std::string_view stat);

// The record's text: the server address, the adapter's process and start mark, and the client's process.
// None when the address holds a line break, which no line of the record could carry.
std::optional<std::string> sessionRecordText(std::string_view address, long adapter, std::string_view adapterMark,
                                             long client);

}  // namespace client
