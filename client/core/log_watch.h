#pragma once
// Watches a client's error log, which arrives in pieces, for one text that tells how the session ended.

#include <cstddef>
#include <string>
#include <string_view>

namespace client {

// What FreeRDP logs when the user's own action stopped the session: the error a close of the window sets.
inline constexpr std::string_view cancelLogText = "ERRCONNECT_CONNECT_CANCELLED";
// What FreeRDP logs when it refused the server's certificate; its exit status is the one of any TLS failure.
inline constexpr std::string_view certificateRefusedLogText = "certificate not trusted, aborting.";

class LogWatch {
public:
    explicit LogWatch(std::string_view sought)
        : sought_(sought)
    {
    }

    // Takes the next piece of the log.
    void feed(std::string_view piece);

    // True once the log has held the sought text.
    bool seen() const { return seen_; }

private:
    std::string sought_;
    std::string carried_;  // the end of the last piece, where the text may have been cut
    bool seen_ = false;
};

}  // namespace client
