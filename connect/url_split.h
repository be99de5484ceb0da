#pragma once
// A small RFC 3986 splitter for the links and addresses the launcher checks itself. Unlike QUrl it
// keeps the case of the scheme and the host and decodes percent escapes in the host.

#include <QString>

#include <optional>
#include <vector>

struct QueryItem {
    QString name;                  // percent-decoded
    std::optional<QString> value;  // percent-decoded; none when the item has no "="
};

struct UrlParts {
    std::optional<QString> scheme;  // as written; none for a reference without one
    std::optional<QString> host;    // percent-decoded, case kept, brackets of an IP literal removed; none without "//"
    std::vector<QueryItem> queryItems;  // in order; "+" is kept as "+"
};

// Splits text without resolving it against any base; none when a percent escape is malformed, a
// decoded host or query item is not UTF-8, the scheme or the port is not well formed.
std::optional<UrlParts> splitUrl(const QString& text);
