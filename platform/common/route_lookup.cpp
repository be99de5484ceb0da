// The output interface toward a host, as the kernel's routing table gives it: the host is resolved
// with the system resolver, and its first address goes to the kernel over rtnetlink, first as a route
// request (what `ip route get` asks), then as a link request for the interface's name and kind.
// Asking in process spares the road a program start, and the kind tells tunnels that are not named
// like one.
#include "platform/platform.h"

#include "netlink_message.h"

#include <cerrno>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {
namespace {

struct Destination {
    unsigned char family = AF_UNSPEC;
    std::array<unsigned char, 16> bytes{};
    std::size_t length = 0;
};

// The host's first address, or none when it does not resolve. An IPv4-mapped IPv6 address leaves
// through the IPv4 routes, so it is asked as the IPv4 address it holds.
std::optional<Destination> firstAddressOf(const QString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::optional<Destination> destination;
    if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        destination = Destination{AF_INET, {}, sizeof(in_addr)};
        std::memcpy(destination->bytes.data(), &address->sin_addr, sizeof(in_addr));
    } else if (found->ai_family == AF_INET6 && found->ai_addrlen >= sizeof(sockaddr_in6)) {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
        if (IN6_IS_ADDR_V4MAPPED(&address->sin6_addr)) {
            destination = Destination{AF_INET, {}, sizeof(in_addr)};
            std::memcpy(destination->bytes.data(), address->sin6_addr.s6_addr + 12, sizeof(in_addr));
        } else {
            destination = Destination{AF_INET6, {}, sizeof(in6_addr)};
            std::memcpy(destination->bytes.data(), &address->sin6_addr, sizeof(in6_addr));
        }
    }
    ::freeaddrinfo(found);
    return destination;
}

// One request and its message, built in place: the header, the fixed part of the request, then
// attributes.
class Request {
public:
    template <typename Body> Request(unsigned short type, const Body& body)
    {
        header()->nlmsg_len = netlink::messageLength(sizeof(Body));
        header()->nlmsg_type = type;
        header()->nlmsg_flags = NLM_F_REQUEST;
        std::memcpy(netlink::messageData(header()), &body, sizeof(Body));
    }

    void addAttribute(unsigned short type, const void* data, std::size_t length)
    {
        auto* attribute = reinterpret_cast<rtattr*>(buffer.data() + netlink::messageAlign(header()->nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = static_cast<unsigned short>(netlink::attributeLength(length));
        std::memcpy(netlink::attributeData(attribute), data, length);
        header()->nlmsg_len = static_cast<std::uint32_t>(netlink::messageAlign(header()->nlmsg_len)
                                                         + netlink::attributeAlign(attribute->rta_len));
    }

    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(buffer.data()); }

private:
    alignas(nlmsghdr) std::array<char, 128> buffer{};
};

// The kernel's routing socket of this thread's network namespace.
class RoutingSocket {
public:
    RoutingSocket()
        : descriptor(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
    }
    ~RoutingSocket()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    RoutingSocket(const RoutingSocket&) = delete;
    RoutingSocket& operator=(const RoutingSocket&) = delete;

    bool isOpen() const { return descriptor >= 0; }

    // Sends the request and gives the kernel's answer of the expected type, or none (an error
    // answer, or an answer too long to hold). The kernel answers these requests before the send
    // returns, so the receive does not wait. Datagrams from anyone but the kernel are passed over.
    std::optional<std::vector<char>> exchange(Request& request, unsigned short answerType)
    {
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        nlmsghdr* message = request.header();
        // Each request its own number, so that no answer is taken for a later request's.
        message->nlmsg_seq = ++lastSequence;
        if (::sendto(descriptor, message, message->nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                     sizeof(kernel))
            != static_cast<ssize_t>(message->nlmsg_len))
            return std::nullopt;

        for (;;) {
            sockaddr_nl sender{};
            socklen_t senderLength = sizeof(sender);
            const ssize_t count = ::recvfrom(descriptor, answer.data(), answer.size(), MSG_TRUNC,
                                             reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 || static_cast<std::size_t>(count) > answer.size())
                return std::nullopt;
            if (sender.nl_pid != 0)
                continue;
            const std::size_t total = static_cast<std::size_t>(count);
            std::size_t offset = 0;
            while (offset <= total && total - offset >= sizeof(nlmsghdr)) {
                const auto* part = reinterpret_cast<const nlmsghdr*>(answer.data() + offset);
                if (part->nlmsg_len < sizeof(nlmsghdr) || part->nlmsg_len > total - offset)
                    break;
                if (part->nlmsg_seq == message->nlmsg_seq) {
                    if (part->nlmsg_type != answerType)
                        return std::nullopt;
                    const char* begin = reinterpret_cast<const char*>(part);
                    return std::vector<char>(begin, begin + part->nlmsg_len);
                }
                offset += netlink::messageAlign(part->nlmsg_len);
            }
        }
    }

private:
    int descriptor;
    unsigned int lastSequence = 0;
    // One link's answer with its statistics is a few KiB.
    alignas(nlmsghdr) std::array<char, 32768> answer{};
};

// Visits each attribute of a message's or attribute's payload.
template <typename Visit> void forEachAttribute(const rtattr* first, std::size_t length, Visit visit)
{
    for (const rtattr* attribute = first; netlink::attributeFits(attribute, length);
         attribute = netlink::nextAttribute(attribute, length))
        visit(attribute);
}

// A string attribute: its bytes up to the terminating zero the kernel puts there.
QByteArray stringOf(const rtattr* attribute)
{
    const char* data = netlink::attributeData(attribute);
    const std::size_t length = netlink::attributePayload(attribute);
    return QByteArray(data, static_cast<qsizetype>(::strnlen(data, length)));
}

std::optional<int> outputIndexToward(RoutingSocket& routing, const Destination& destination)
{
    rtmsg route{};
    route.rtm_family = destination.family;
    route.rtm_dst_len = static_cast<unsigned char>(destination.length * 8);
    Request request(RTM_GETROUTE, route);
    request.addAttribute(RTA_DST, destination.bytes.data(), destination.length);
    const std::optional<std::vector<char>> answer = routing.exchange(request, RTM_NEWROUTE);
    if (!answer)
        return std::nullopt;
    auto* message = reinterpret_cast<nlmsghdr*>(const_cast<char*>(answer->data()));
    if (message->nlmsg_len < netlink::messageLength(sizeof(rtmsg)))
        return std::nullopt;
    std::optional<int> index;
    forEachAttribute(netlink::firstAttribute(message, sizeof(rtmsg)), netlink::attributesLength(message, sizeof(rtmsg)),
                     [&](const rtattr* attribute) {
                         if (attribute->rta_type == RTA_OIF && netlink::attributePayload(attribute) >= sizeof(int)) {
                             int value = 0;
                             std::memcpy(&value, netlink::attributeData(attribute), sizeof(value));
                             index = value;
                         }
                     });
    return index;
}

std::optional<OutputInterface> interfaceWithIndex(RoutingSocket& routing, int index)
{
    ifinfomsg link{};
    link.ifi_family = AF_UNSPEC;
    link.ifi_index = index;
    Request request(RTM_GETLINK, link);
    const std::optional<std::vector<char>> answer = routing.exchange(request, RTM_NEWLINK);
    if (!answer)
        return std::nullopt;
    auto* message = reinterpret_cast<nlmsghdr*>(const_cast<char*>(answer->data()));
    if (message->nlmsg_len < netlink::messageLength(sizeof(ifinfomsg)))
        return std::nullopt;
    std::optional<QByteArray> name;
    QByteArray kind;
    forEachAttribute(netlink::firstAttribute(message, sizeof(ifinfomsg)),
                     netlink::attributesLength(message, sizeof(ifinfomsg)), [&](const rtattr* attribute) {
                         if (attribute->rta_type == IFLA_IFNAME) {
                             name = stringOf(attribute);
                         } else if (attribute->rta_type == IFLA_LINKINFO) {
                             forEachAttribute(reinterpret_cast<const rtattr*>(netlink::attributeData(attribute)),
                                              netlink::attributePayload(attribute), [&](const rtattr* information) {
                                                  if (information->rta_type == IFLA_INFO_KIND)
                                                      kind = stringOf(information);
                                              });
                         }
                     });
    if (!name || name->isEmpty())
        return std::nullopt;
    // The kernel takes any bytes but a few in a name; one that is not UTF-8 is still judged by its
    // prefix and its kind, so it is decoded with replacement characters rather than dropped.
    return OutputInterface{QString::fromUtf8(*name), QString::fromLatin1(kind)};
}

}  // namespace

std::optional<OutputInterface> outputInterfaceToward(const QString& host)
{
    const std::optional<Destination> destination = firstAddressOf(host);
    if (!destination)
        return std::nullopt;
    RoutingSocket routing;
    if (!routing.isOpen())
        return std::nullopt;
    const std::optional<int> index = outputIndexToward(routing, *destination);
    if (!index)
        return std::nullopt;
    return interfaceWithIndex(routing, *index);
}

}  // namespace platform
