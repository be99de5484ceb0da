#include "client/core/log_watch.h"

namespace client {

void LogWatch::feed(std::string_view piece)
{
    if (seen_ || piece.empty()) {
        return;
    }
    carried_.append(piece);
    if (carried_.find(sought_) != std::string::npos) {
        seen_ = true;
        carried_.clear();
        return;
    }
    // Only a beginning of the text can continue in the next piece.
    const std::size_t keep = sought_.size() - 1;
    if (carried_.size() > keep) {
        carried_.erase(0, carried_.size() - keep);
    }
}

}  // namespace client
