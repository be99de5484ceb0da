// The rtnetlink macros as typed functions: the macros cast in C and mix int with unsigned lengths at
// each use, which hides a wrong length from the compiler. Same arithmetic, same alignment.
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>

namespace platform::netlink {

constexpr std::size_t messageAlign(std::size_t length)
{
    return (length + NLMSG_ALIGNTO - 1) & ~static_cast<std::size_t>(NLMSG_ALIGNTO - 1);
}
constexpr std::size_t attributeAlign(std::size_t length)
{
    return (length + RTA_ALIGNTO - 1) & ~static_cast<std::size_t>(RTA_ALIGNTO - 1);
}
constexpr std::size_t headerLength = messageAlign(sizeof(nlmsghdr));
constexpr std::size_t attributeHeaderLength = attributeAlign(sizeof(rtattr));

// A message of a fixed part of bodySize bytes: its length, and where that part starts.
constexpr std::size_t messageLength(std::size_t bodySize)
{
    return bodySize + headerLength;
}
inline char* messageData(nlmsghdr* message)
{
    return reinterpret_cast<char*>(message) + headerLength;
}
inline const char* messageData(const nlmsghdr* message)
{
    return reinterpret_cast<const char*>(message) + headerLength;
}

// The attributes after a message's fixed part, and how many bytes they take; zero when the message
// is shorter than its fixed part.
inline const rtattr* firstAttribute(const nlmsghdr* message, std::size_t bodySize)
{
    return reinterpret_cast<const rtattr*>(messageData(message) + messageAlign(bodySize));
}
inline std::size_t attributesLength(const nlmsghdr* message, std::size_t bodySize)
{
    const std::size_t used = messageAlign(messageLength(bodySize));
    return message->nlmsg_len > used ? message->nlmsg_len - used : 0;
}

constexpr std::size_t attributeLength(std::size_t payload)
{
    return attributeHeaderLength + payload;
}
inline char* attributeData(rtattr* attribute)
{
    return reinterpret_cast<char*>(attribute) + attributeHeaderLength;
}
inline const char* attributeData(const rtattr* attribute)
{
    return reinterpret_cast<const char*>(attribute) + attributeHeaderLength;
}
inline std::size_t attributePayload(const rtattr* attribute)
{
    return attribute->rta_len > attributeHeaderLength ? attribute->rta_len - attributeHeaderLength : 0;
}

// Whether a whole attribute starts here within the remaining bytes.
inline bool attributeFits(const rtattr* attribute, std::size_t remaining)
{
    return remaining >= sizeof(rtattr) && attribute->rta_len >= sizeof(rtattr) && attribute->rta_len <= remaining;
}
// The attribute after this one; remaining drops by the bytes passed over.
inline const rtattr* nextAttribute(const rtattr* attribute, std::size_t& remaining)
{
    const std::size_t step = attributeAlign(attribute->rta_len);
    remaining = step < remaining ? remaining - step : 0;
    return reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(attribute) + step);
}

}  // namespace platform::netlink
