#pragma once
// Watches a FreeRDP 3 client's error log, which arrives in pieces, for the line it writes when the user's own
// action stopped the session.

#include <cstddef>
#include <string>
#include <string_view>

namespace client {

class CancelWatch {
public:
    // Takes the next piece of the log.
    void feed(std::string_view piece);

    // True once the log has named ERRCONNECT_CONNECT_CANCELLED, the error a close of the window sets.
    bool cancelSeen() const { return seen_; }

private:
    std::string carried_;  // the end of the last piece, where the name may have been cut
    bool seen_ = false;
};

}  // namespace client
