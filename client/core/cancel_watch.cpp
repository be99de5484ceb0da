#include "client/core/cancel_watch.h"

namespace client {

namespace {

constexpr std::string_view cancelName = "ERRCONNECT_CONNECT_CANCELLED";

}  // namespace

void CancelWatch::feed(std::string_view piece)
{
    if (seen_ || piece.empty()) {
        return;
    }
    carried_.append(piece);
    if (carried_.find(cancelName) != std::string::npos) {
        seen_ = true;
        carried_.clear();
        return;
    }
    // Only a beginning of the name can continue in the next piece.
    const std::size_t keep = cancelName.size() - 1;
    if (carried_.size() > keep) {
        carried_.erase(0, carried_.size() - keep);
    }
}

}  // namespace client
