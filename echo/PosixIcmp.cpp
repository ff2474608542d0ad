// The echo platform on POSIX sockets: socket ladder, name lookup, and the steps of one echo.
#include "echo/PosixIcmp.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace zendrel {

namespace {

constexpr uint8_t IcmpEchoReply = 0;
constexpr uint8_t IcmpEchoRequest = 8;
constexpr size_t IcmpHeaderSize = 8;

struct TEchoHeader {
    uint8_t Type, Code;
    uint16_t Checksum;
    uint16_t Identifier;
    uint16_t Sequence;
};
static_assert(sizeof(TEchoHeader) == IcmpHeaderSize);

TEchoHeader EchoHeaderOf(std::span<const uint8_t> icmp)
{
    TEchoHeader header;
    std::memcpy(&header, icmp.data(), sizeof header);
    return header;
}

// The Internet checksum; 0 over a message that carries a correct one.
uint16_t InternetChecksum(std::span<const uint8_t> bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8);
    if (bytes.size() % 2)
        sum += bytes.back();
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

uint32_t StatusOfSendError(int error)
{
    switch (error) {
    case ENETUNREACH: return IcmpDestNetUnreachable;
    case EHOSTUNREACH: return IcmpDestHostUnreachable;
    case EMSGSIZE: return IcmpPacketTooBig;
    default: return IcmpGeneralFailure;
    }
}

std::string ReadFirstLine(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string SpacedOut(std::string text)
{
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

std::string NoDatagramSocketReason(int error)
{
    if (error != EACCES)
        return std::string("no ICMP datagram socket (") + std::strerror(error) + ")";
    return "group " + std::to_string(getegid()) + " is outside net.ipv4.ping_group_range (\"" +
           SpacedOut(ReadFirstLine("/proc/sys/net/ipv4/ping_group_range")) + "\")";
}

std::string NoRawSocketReason(int error)
{
    if (error != EPERM && error != EACCES)
        return std::string("no raw ICMP socket (") + std::strerror(error) + ")";
    return "the program lacks CAP_NET_RAW";
}

// Why neither socket could be had, and, when it is a matter of permission, the one setting that
// allows it without giving the program any privilege.
std::string NoSocketReason(int datagramError, int rawError)
{
    const std::string both = NoDatagramSocketReason(datagramError) + " and " + NoRawSocketReason(rawError);
    if (datagramError != EACCES)
        return "no ICMP socket: " + both;
    return "no permission to send ICMP: " + both +
           "; allow the group: sudo sysctl net.ipv4.ping_group_range=\"0 2147483647\"";
}

// The raw ICMP socket opened at start while the program still held CAP_NET_RAW; -1 when none.
// The first echo platform to need a raw socket takes it.
std::atomic<int> gKeptRawSocket{-1};

void SetOption(int fd, int level, int name, int value)
{
    setsockopt(fd, level, name, &value, sizeof value);
}

timespec RealtimeNow()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

uint32_t RoundTripMs(const timespec& sent, const timespec& received)
{
    const double ms = (received.tv_sec - sent.tv_sec) * 1e3 + (received.tv_nsec - sent.tv_nsec) / 1e6;
    return ms > 0 ? static_cast<uint32_t>(std::lround(ms)) : 0;
}

}  // namespace

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& other) noexcept
{
    reset(other.release());
    return *this;
}

int TUniqueFd::release()
{
    return std::exchange(FFd, -1);
}

void TUniqueFd::reset(int fd)
{
    if (FFd >= 0)
        close(FFd);
    FFd = fd;
}

uint32_t StatusOfIcmpError(uint8_t type, uint8_t code)
{
    switch (type) {
    case ICMP_DEST_UNREACH:
        if (code <= ICMP_PORT_UNREACH)
            return IcmpDestNetUnreachable + code;
        return code == ICMP_FRAG_NEEDED ? IcmpPacketTooBig : IcmpGeneralFailure;
    case ICMP_TIME_EXCEEDED:
        return code == ICMP_EXC_TTL ? IcmpTtlExpiredTransit : 11014;
    case ICMP_PARAMETERPROB: return 11015;
    case ICMP_SOURCE_QUENCH: return 11016;
    default: return IcmpGeneralFailure;
    }
}

TPosixIcmp::TPosixIcmp() : FCancelled(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

void TPosixIcmp::Cancel()
{
    // Only a write to the eventfd: safe from any thread, and a wait that starts later sees it too.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(FCancelled.get(), &one, sizeof one);
}

TUniqueFd TPosixIcmp::OpenRawSocket()
{
    TUniqueFd raw(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (raw) {
        // It sees every ICMP message the host receives: only replies and errors get through.
        icmp_filter filter{~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_SOURCE_QUENCH) |
                             (1U << ICMP_TIME_EXCEEDED) | (1U << ICMP_PARAMETERPROB))};
        setsockopt(raw.get(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    return raw;
}

void TPosixIcmp::KeepRawSocket(TUniqueFd socket)
{
    const TUniqueFd earlier(gKeptRawSocket.exchange(socket.release()));
}

bool TPosixIcmp::OpenHandle()
{
    // Lacking the right to send ICMP does not stop the component, nor the clock around it: the first
    // echo tries again and says what is missing.
    OpenSocket();
    return true;
}

bool TPosixIcmp::OpenSocket()
{
    // Rung 1: an ICMP datagram socket, open to the groups in net.ipv4.ping_group_range without privilege.
    // The kernel then sets our identifier (the socket's port) and checksum, and hands us only our replies.
    TUniqueFd datagram(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (datagram) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t length = sizeof local;
        if (bind(datagram.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            getsockname(datagram.get(), reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            FSocket = std::move(datagram);
            FKind = TSocketKind::Datagram;
            FIdentifier = local.sin_port;
            SetOption(FSocket.get(), SOL_IP, IP_RECVERR, 1);  // ICMP errors about our requests
        }
    }
    const int datagramError = errno;

    // Rung 2: a raw ICMP socket: the one opened at start while the program held CAP_NET_RAW, or a new
    // one for root. It picks its own identifier.
    if (!FSocket) {
        TUniqueFd raw(gKeptRawSocket.exchange(-1));
        if (!raw)
            raw = OpenRawSocket();
        if (!raw) {
            // Rung 3: neither; say what would allow one.
            FFailureReason = NoSocketReason(datagramError, errno);
            return false;
        }
        FSocket = std::move(raw);
        FKind = TSocketKind::Raw;
        FIdentifier = static_cast<uint16_t>(std::random_device{}());
    }
    SetOption(FSocket.get(), SOL_SOCKET, SO_TIMESTAMPNS, 1);  // receive times from the kernel
    SetOption(FSocket.get(), SOL_IP, IP_RECVTTL, 1);
    SetOption(FSocket.get(), SOL_IP, IP_RECVTOS, 1);
    FFailureReason.clear();
    return true;
}

void TPosixIcmp::CloseHandle()
{
    FSocket.reset();
    FKind = TSocketKind::None;
}

uint32_t TPosixIcmp::InetAddr(const std::string& text) const
{
    return inet_addr(text.c_str());
}

std::optional<THostEntry> TPosixIcmp::GetHostByName(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        // The socket library's numbering, so the codes read the same on every platform.
        switch (result) {
        case EAI_NONAME: FLastError = HostNotFound; break;
        case EAI_AGAIN: FLastError = TryAgain; break;
        case EAI_NODATA:
        case EAI_ADDRFAMILY: FLastError = NoData; break;
        default: FLastError = NoRecovery; break;
        }
        return std::nullopt;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    THostEntry host;
    host.OfficialName = found->ai_canonname ? found->ai_canonname : name;
    host.Address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    FLastError = 0;
    return host;
}

std::string TPosixIcmp::InetNtoa(uint32_t address) const
{
    in_addr in{address};
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &in, text.data(), text.size());
    return text.data();
}

uint32_t TPosixIcmp::SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                              std::span<uint8_t> reply, uint32_t timeout)
{
    const uint16_t sequence = htons(++FSequence);
    timespec sent{};
    FFailureReason.clear();
    // Without a socket yet, the right to send ICMP may have come since the last try.
    uint32_t status = IcmpGeneralFailure;
    if (FSocket || OpenSocket())
        status = SendProbe(address, sequence, request, options, sent);
    if (status == IcmpSuccess)
        status = AwaitReply(address, sequence, sent, timeout, reply);
    if (status != IcmpSuccess) {
        TIcmpEchoReply header{};
        std::memcpy(&header, reply.data(), sizeof header);
        header.Status = status;
        std::memcpy(reply.data(), &header, sizeof header);
    }
    FLastError = status;
    return status == IcmpSuccess ? 1 : 0;
}

uint32_t TPosixIcmp::SendProbe(uint32_t address, uint16_t sequence, std::span<const uint8_t> request,
                               const TIpOptionInformation& options, timespec& sent)
{
    const int ttl = options.Ttl;
    if (setsockopt(FSocket.get(), SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0)
        return IcmpBadOption;
    SetOption(FSocket.get(), SOL_IP, IP_MTU_DISCOVER,
              options.Flags & IcmpFlagDontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT);

    std::vector<uint8_t> packet(IcmpHeaderSize + request.size());
    const TEchoHeader header{IcmpEchoRequest, 0, 0, FIdentifier, sequence};
    std::memcpy(packet.data(), &header, sizeof header);
    std::copy(request.begin(), request.end(), packet.begin() + IcmpHeaderSize);
    const uint16_t checksum = InternetChecksum(packet);
    std::memcpy(packet.data() + offsetof(TEchoHeader, Checksum), &checksum, sizeof checksum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    sent = RealtimeNow();
    if (sendto(FSocket.get(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return StatusOfSendError(errno);
    return IcmpSuccess;
}

uint32_t TPosixIcmp::AwaitReply(uint32_t address, uint16_t sequence, const timespec& sent, uint32_t timeout,
                                std::span<uint8_t> reply)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    std::vector<uint8_t> buffer(IP_MAXPACKET);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return IcmpRequestTimedOut;
        std::array<pollfd, 2> waiting{{{FSocket.get(), POLLIN, 0}, {FCancelled.get(), POLLIN, 0}}};
        const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return IcmpGeneralFailure;
        if (waiting[1].revents)
            return IcmpRequestTimedOut;
        if (ready <= 0 || !waiting[0].revents)
            continue;

        const bool errorQueue = FKind == TSocketKind::Datagram && (waiting[0].revents & POLLERR);
        std::optional<TReceived> received = Receive(errorQueue, buffer);
        if (!received)
            continue;
        std::optional<uint32_t> status = ParseReply(*received, address, sequence);
        if (!status)
            continue;

        TIcmpEchoReply header{};
        header.Address = received->From;
        header.Status = *status;
        header.RoundTripTime = RoundTripMs(sent, received->When);
        header.Ttl = received->Ttl;
        header.Tos = received->Tos;
        header.Flags = received->Flags;
        if (*status == IcmpSuccess) {
            const auto data = received->Icmp.subspan(IcmpHeaderSize);
            const size_t copied = std::min(data.size(), reply.size() - sizeof header);
            std::copy_n(data.begin(), copied, reply.begin() + sizeof header);
            header.DataSize = static_cast<uint16_t>(copied);
        }
        std::memcpy(reply.data(), &header, sizeof header);
        return *status;
    }
}

std::optional<TPosixIcmp::TReceived> TPosixIcmp::Receive(bool errorQueue, std::span<uint8_t> buffer)
{
    sockaddr_in from{};
    iovec io{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<uint8_t, 512> control{};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t length = recvmsg(FSocket.get(), &message, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    if (length < 0)
        return std::nullopt;

    TReceived received;
    received.When = RealtimeNow();
    received.From = from.sin_addr.s_addr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
            std::memcpy(&received.When, CMSG_DATA(c), sizeof received.When);
        else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL)
            received.Ttl = static_cast<uint8_t>(*reinterpret_cast<const int*>(CMSG_DATA(c)));
        else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TOS)
            received.Tos = *CMSG_DATA(c);
        else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) {
            sock_extended_err error;
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            received.To = from.sin_addr.s_addr;
            if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
                received.Status = StatusOfIcmpError(error.ee_type, error.ee_code);
                sockaddr_in offender;
                std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(c))),
                            sizeof offender);
                received.From = offender.sin_addr.s_addr;
            } else {
                received.Status = StatusOfSendError(static_cast<int>(error.ee_errno));
            }
        }
    }

    std::span<const uint8_t> packet(buffer.data(), static_cast<size_t>(length));
    if (FKind == TSocketKind::Raw && !errorQueue) {
        // A raw socket hands over the IP header too.
        if (packet.size() < sizeof(iphdr))
            return std::nullopt;
        iphdr ip;
        std::memcpy(&ip, packet.data(), sizeof ip);
        const size_t headerLength = ip.ihl * 4u;
        if (packet.size() < headerLength)
            return std::nullopt;
        received.Flags = static_cast<uint8_t>(ntohs(ip.frag_off) >> 13);
        packet = packet.subspan(headerLength);
    }
    if (packet.size() < IcmpHeaderSize)
        return std::nullopt;
    received.Icmp = packet;
    return received;
}

std::optional<uint32_t> TPosixIcmp::ParseReply(const TReceived& received, uint32_t address, uint16_t sequence) const
{
    // The datagram socket's error queue gives back the request it is about.
    if (received.Status)
        return received.To == address && IsOurs(received.Icmp, sequence) ? received.Status : std::nullopt;

    const TEchoHeader header = EchoHeaderOf(received.Icmp);
    if (header.Type == IcmpEchoReply) {
        const bool intact = FKind == TSocketKind::Datagram || InternetChecksum(received.Icmp) == 0;
        if (intact && header.Code == 0 && header.Identifier == FIdentifier && header.Sequence == sequence &&
            received.From == address)
            return IcmpSuccess;
        return std::nullopt;
    }

    // An ICMP error quotes the IP header and the first 8 bytes of the datagram it is about.
    const auto quoted = received.Icmp.subspan(IcmpHeaderSize);
    if (quoted.size() < sizeof(iphdr))
        return std::nullopt;
    iphdr ip;
    std::memcpy(&ip, quoted.data(), sizeof ip);
    const size_t headerLength = ip.ihl * 4u;
    if (ip.protocol != IPPROTO_ICMP || ip.daddr != address || quoted.size() < headerLength + IcmpHeaderSize)
        return std::nullopt;
    if (!IsOurs(quoted.subspan(headerLength), sequence))
        return std::nullopt;
    return StatusOfIcmpError(header.Type, header.Code);
}

bool TPosixIcmp::IsOurs(std::span<const uint8_t> echo, uint16_t sequence) const
{
    const TEchoHeader header = EchoHeaderOf(echo);
    return header.Type == IcmpEchoRequest && header.Identifier == FIdentifier && header.Sequence == sequence;
}

}  // namespace zendrel
