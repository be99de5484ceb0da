#pragma once
// The decision at the end of the HTTP exchange, apart from the network machinery, so every way a
// reply can end is decided the same way whatever the timing that produced it.

#include "platform/platform.h"

#include <QNetworkReply>

#include <optional>

namespace platform {

// What a finished reply showed.
struct FinishedReply {
    std::optional<int> status;  // the HTTP status, when a response came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool overallLimitReached = false;       // aborted at the overall limit
    bool bodyTooLarge = false;              // aborted past the body limit
    QByteArray body;                        // what was received
    std::optional<qint64> announcedLength;  // Content-Length, when given
    QByteArray contentEncoding;             // Content-Encoding as sent
};

// The answer a finished reply gives: an HTTP error status is an answer like any other; a network
// error or the overall limit is a failure without body; a body past the limit is an empty one; a plain
// body shorter than its announced length was cut off on the way and counts as a failure.
[[nodiscard]] HttpAnswer answerFrom(const FinishedReply& reply);

}  // namespace platform
