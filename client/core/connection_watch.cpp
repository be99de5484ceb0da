/*
 * Log pieces are joined in partial_ until a line break, and each finished line then moves the
 * watch's state: a loss starts the attempt count, failed attempts raise it, and channel errors
 * fill a time window. back() ends a loss but keeps looping_ and the drop times, so a loop is still
 * noticed across reconnects. The two free functions use none of this state: one takes the port
 * from an address, the other seeks that port in a socket table.
 */
#include "client/core/connection_watch.h"

#include <charconv>

namespace client {

namespace {

// Longer lines are cut: only their beginnings name what happened.
constexpr std::size_t longestLine = 4096;

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    while (true) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            return result;
        }
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find(' '), line.size());
        result.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
}

template <typename Number> bool parse(std::string_view text, Number& value, int base = 10)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The number must fill the whole text: "3390x", an empty text and a value too big for the type
    // all fail.
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

void ConnectionWatch::feed(std::string_view piece, Clock::time_point now)
{
    while (!piece.empty()) {
        const std::size_t end = piece.find('\n');
        if (end == std::string_view::npos) {
            // With 4090 bytes held, only 6 more are taken; the inner min keeps the unsigned
            // subtraction from wrapping.
            partial_.append(piece.substr(0, longestLine - std::min(longestLine, partial_.size())));
            return;
        }
        partial_.append(piece.substr(0, std::min(end, longestLine - std::min(longestLine, partial_.size()))));
        takeLine(partial_, now);
        partial_.clear();
        piece.remove_prefix(end + 1);
    }
}

void ConnectionWatch::takeLine(std::string_view line, Clock::time_point now)
{
    if (line.find(connectionLostLogText) != std::string_view::npos) {
        if (!lost_) {
            lost_ = true;
            attempt_ = 1;
        }
    } else if (lost_ && line.find(attemptFailedLogText) != std::string_view::npos) {
        ++attempt_;
    } else if (line.find(channelErrorLogText) != std::string_view::npos) {
        drops_.push_back(now);
        // The drop just added has age zero, so the deque never empties here. Drops at 0, 1, 2, 3
        // and 4 seconds make a loop; at 0, 10, 20, 30 and 40 the first has gone by the fifth,
        // leaving four.
        while (now - drops_.front() > loopTime) {
            drops_.pop_front();
        }
        looping_ = looping_ || drops_.size() >= loopDrops;
    }
}

void ConnectionWatch::back()
{
    lost_ = false;
    attempt_ = 0;
}

unsigned serverPort(std::string_view address)
{
    const std::size_t colon = address.rfind(':');
    const std::size_t bracket = address.rfind(']');
    unsigned port = 0;
    // A last colon inside the brackets belongs to the IPv6 address: "[::1]" gives 3389,
    // "[::1]:3390" gives 3390.
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)
        || !parse(address.substr(colon + 1), port) || port == 0 || port > 65535) {
        return 3389;
    }
    return port;
}

bool holdsConnectionTo(std::string_view table, const std::vector<unsigned long>& inodes, unsigned port)
{
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", addresses as HEX:PORT.
    constexpr std::string_view established = "01";
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        const std::vector<std::string_view> columns = fields(table.substr(0, end));
        table.remove_prefix(std::min(end + 1, table.size()));
        // The heading line falls out here too, as its fourth column is "st".
        if (columns.size() < 10 || columns[3] != established) {
            continue;
        }
        const std::size_t colon = columns[2].rfind(':');
        unsigned remotePort = 0;
        unsigned long inode = 0;
        // Ports are hexadecimal, inodes decimal: a remote port of 0D3D is 3389.
        if (colon == std::string_view::npos || !parse(columns[2].substr(colon + 1), remotePort, 16)
            || !parse(columns[9], inode)) {
            continue;
        }
        if (remotePort != port) {
            continue;
        }
        for (const unsigned long own : inodes) {
            if (own == inode) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace client
