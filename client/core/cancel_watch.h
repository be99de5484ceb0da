#pragma once
// Watches a FreeRDP 3 client's error log for the line it writes when the user's own action stopped the session.

#include "client/core/log_watch.h"

namespace client {

class CancelWatch : public LogWatch {
public:
    CancelWatch()
        : LogWatch(cancelLogText)
    {
    }

    // True once the log has named ERRCONNECT_CONNECT_CANCELLED.
    bool cancelSeen() const { return seen(); }
};

}  // namespace client
