#pragma once
// The link check: the token a link from the website carries.

#include <QString>

#include <optional>

// The token of a link "<scheme>://connect?t=<token>" (none for an event without URL); none when the
// host is not exactly "connect", the last "t" item has no usable token, or the link is malformed.
std::optional<QString> tokenFromLink(const std::optional<QString>& link);
