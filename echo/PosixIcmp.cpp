// The echo platform on POSIX sockets: socket ladder, name lookup, and the steps of one echo.
#include "echo/PosixIcmp.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "echo/EchoOrder.h"
#include "echo/EchoRelay.h"

namespace zendrel {

namespace {

uint32_t StatusOfSendError(int error) {
    switch (error) {
    case ENETUNREACH: return IcmpDestNetUnreachable;
    case EHOSTUNREACH: return IcmpDestHostUnreachable;
    case EMSGSIZE: return IcmpPacketTooBig;
    default: return IcmpGeneralFailure;
    }
}

std::string ReadFirstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string SpacedOut(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

std::string NoDatagramSocketReason(int error) {
    if (error != EACCES) return std::string("no ICMP datagram socket (") + std::strerror(error) + ")";
    return "group " + std::to_string(getegid()) + " is outside net.ipv4.ping_group_range (\"" +
           SpacedOut(ReadFirstLine("/proc/sys/net/ipv4/ping_group_range")) + "\")";
}

std::string NoRawSocketReason(int error) {
    if (error != EPERM && error != EACCES) return std::string("no raw ICMP socket (") + std::strerror(error) + ")";
    return "the program lacks CAP_NET_RAW";
}

constexpr char AllowTheGroup[] = "allow the group: sudo sysctl net.ipv4.ping_group_range=\"0 2147483647\"";

// Why neither socket could be had, and, when it is a matter of permission, the one setting that
// allows it without giving the program any privilege.
std::string NoSocketReason(int datagramError, int rawError) {
    const std::string both = NoDatagramSocketReason(datagramError) + " and " + NoRawSocketReason(rawError);
    if (datagramError != EACCES) return "no ICMP socket: " + both;
    return "no permission to send ICMP: " + both + "; " + AllowTheGroup;
}

// Why no socket can be had once the echo process has ended: the raw socket went with it, and the
// program gave up the right to another at start.
std::string EchoProcessEndedReason(const std::string& howItEnded, int datagramError) {
    return howItEnded + "; start the program again to Ping through it" +
           (datagramError == EACCES ? std::string(", or ") + AllowTheGroup
                                    : " (" + NoDatagramSocketReason(datagramError) + ")");
}

// Messages a drain reads at most: a flood that goes on is left behind, the rest of it being
// refused as not ours or as older than the request.
constexpr int MaxDrained = 1 << 16;

// Binds before giving up when every identifier drawn is taken; with 65,535 to draw from, only a
// system that holds nearly all of them sees this many taken in a row.
constexpr int BindAttempts = 64;

// Fills bytes from the system's cryptographic random source; false, with errno set, when it gives none.
bool FillRandom(std::span<uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t got = getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(got));
    }
    return true;
}

std::optional<uint16_t> RandomUint16() {
    uint16_t value;
    if (!FillRandom({reinterpret_cast<uint8_t*>(&value), sizeof value})) return std::nullopt;
    return value;
}

// An ICMP datagram socket bound to a random identifier (its port), drawn again while the one drawn is
// taken; empty, with errno set, when none can be had. Port 0 is not drawn: the kernel would hand out
// its next port, which anyone can foresee.
TUniqueFd OpenDatagramSocket(uint16_t& identifier) {
    TUniqueFd datagram(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!datagram) return {};
    for (int attempt = 0; attempt < BindAttempts; ++attempt) {
        const std::optional<uint16_t> drawn = RandomUint16();
        if (!drawn) return {};
        if (*drawn == 0) continue;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = *drawn;
        if (bind(datagram.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            identifier = *drawn;
            return datagram;
        }
        if (errno != EADDRINUSE) return {};
    }
    errno = EADDRINUSE;
    return {};
}

void SetOption(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

// Arrival times from the kernel, and the reply's TTL and TOS.
void SetReceiveOptions(int fd) {
    SetOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
    SetOption(fd, SOL_IP, IP_RECVTTL, 1);
    SetOption(fd, SOL_IP, IP_RECVTOS, 1);
}

int64_t Nanoseconds(const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }

// Lets in only echo replies with this identifier and ICMP errors that quote a request with it; a
// message too short to hold what is looked at stays out.
void AttachIdentifierFilter(int fd, uint16_t identifier) {
    const uint32_t id = ntohs(identifier);  // the filter reads fields in host order
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // X = the IP header's length
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),   // ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 2),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // the reply's identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 7, 8),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8),  // an error: the quoted IP header's length
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
        BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),
        BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
        BPF_STMT(BPF_MISC | BPF_TAX, 0),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 8 + 4),  // the quoted request's identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

}  // namespace

TPosixIcmp::TPosixIcmp(TEchoProcess echoProcess, TClockRead readClock)
    : readClock_(readClock), cancelled_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (echoProcess) kept_ = std::make_unique<TEchoRelay>(std::move(echoProcess));
    OpenSocket();
}

TPosixIcmp::TPosixIcmp(TUniqueFd raw, TClockRead readClock)
    : readClock_(readClock), cancelled_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    UseRawSocket(std::move(raw));
}

void TPosixIcmp::Cancel() {
    // Only a write to the eventfd: safe from any thread, and a wait that starts later sees it too.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(cancelled_.get(), &one, sizeof one);
}

TUniqueFd TPosixIcmp::OpenRawSocket() {
    TUniqueFd raw(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (raw) {
        // It sees every ICMP message the host receives: only replies and errors get through.
        icmp_filter filter{~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_SOURCE_QUENCH) |
                             (1U << ICMP_TIME_EXCEEDED) | (1U << ICMP_PARAMETERPROB))};
        setsockopt(raw.get(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    return raw;
}

void TPosixIcmp::UseRawSocket(TUniqueFd raw) {
    socket_ = std::move(raw);
    kind_ = TSocketKind::Raw;
    // Until the first Ping draws its own, an identifier no one knows keeps the queue short.
    identifier_ = RandomUint16().value_or(0);
    AttachIdentifierFilter(socket_.get(), identifier_);
    SetReceiveOptions(socket_.get());
}

bool TPosixIcmp::OpenSocket() {
    // Rung 1: an ICMP datagram socket, open to the groups in net.ipv4.ping_group_range without privilege.
    // The kernel then sets our identifier (the socket's port) and checksum, and hands us only our replies.
    if (TUniqueFd datagram = OpenDatagramSocket(identifier_); datagram) {
        socket_ = std::move(datagram);
        kind_ = TSocketKind::Datagram;
        SetOption(socket_.get(), SOL_IP, IP_RECVERR, 1);  // ICMP errors about our requests
        SetReceiveOptions(socket_.get());
        failureReason_.clear();
        return true;
    }
    const int datagramError = errno;

    // Rung 2: the echo process started while the program held CAP_NET_RAW; it alone holds the raw
    // socket, so nothing loaded into this process can borrow it.
    if (kept_) {
        relay_ = std::move(kept_);
        kind_ = TSocketKind::EchoProcess;
        failureReason_.clear();
        return true;
    }

    // Rung 3: a raw ICMP socket of our own, for root.
    TUniqueFd raw = OpenRawSocket();
    if (!raw) {
        // Rung 4: none; say what would allow one, or that the echo process we had is gone.
        failureReason_ = relayEnded_.empty() ? NoSocketReason(datagramError, errno)
                                             : EchoProcessEndedReason(relayEnded_, datagramError);
        return false;
    }
    UseRawSocket(std::move(raw));
    failureReason_.clear();
    return true;
}

uint32_t TPosixIcmp::InetAddr(const std::string& text) const { return inet_addr(text.c_str()); }

std::optional<THostEntry> TPosixIcmp::GetHostByName(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        // The socket library's numbering, so the codes read the same on every platform.
        switch (result) {
        case EAI_NONAME: lastError_ = HostNotFound; break;
        case EAI_AGAIN: lastError_ = TryAgain; break;
        case EAI_NODATA:
        case EAI_ADDRFAMILY: lastError_ = NoData; break;
        default: lastError_ = NoRecovery; break;
        }
        return std::nullopt;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    THostEntry host;
    host.OfficialName = found->ai_canonname ? found->ai_canonname : name;
    host.Address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    lastError_ = 0;
    return host;
}

std::string TPosixIcmp::InetNtoa(uint32_t address) const {
    in_addr in{address};
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &in, text.data(), text.size());
    return text.data();
}

uint32_t TPosixIcmp::SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                              std::span<uint8_t> reply, uint32_t timeout) {
    failureReason_.clear();
    // A datagram socket's identifier is the port it was bound to, for good: each Ping binds a fresh
    // one. Without a socket yet, the right to send ICMP may have come since the last try.
    if (kind_ == TSocketKind::Datagram) {
        socket_.reset();
        kind_ = TSocketKind::None;
    }
    uint32_t status = IcmpGeneralFailure;
    if (socket_ || relay_ || OpenSocket()) {
        status = kind_ == TSocketKind::EchoProcess ? Relay(address, request, options, reply, timeout)
                                                   : Echo(address, request, options, reply, timeout);
    }
    if (status != IcmpSuccess) {
        TIcmpEchoReply header{};
        std::memcpy(&header, reply.data(), sizeof header);
        header.Status = status;
        std::memcpy(reply.data(), &header, sizeof header);
    }
    lastError_ = status;
    return status == IcmpSuccess ? 1 : 0;
}

uint32_t TPosixIcmp::Relay(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                           std::span<uint8_t> reply, uint32_t timeout) {
    const uint32_t status = relay_->Echo(cancelled_.get(), address, request, options, reply, timeout);
    failureReason_ = relay_->Trouble();
    if (status == IcmpBadRequest && request.size() > MaxEchoOrderSize)
        failureReason_ = "the echo process sends at most " + std::to_string(MaxEchoOrderSize) + " bytes of data";
    if (status == IcmpNoResources)
        failureReason_ = "the echo process sends at most " + std::to_string(MaxEchoesPerSecond) + " echoes a second";
    if (relay_->Ended()) {
        // Reaped and said once; the Pings after it say why none can go out.
        relayEnded_ = relay_->Trouble();
        relay_.reset();
        kind_ = TSocketKind::None;
    }
    return status;
}

uint32_t TPosixIcmp::Echo(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                          std::span<uint8_t> reply, uint32_t timeout) {
    // Identifier and sequence number new and unforeseeable for each Ping, so that no reply sent ahead,
    // nor one for every sequence number of an identifier foreseen, can pass for the answer.
    const std::optional<uint16_t> sequence = RandomUint16();
    const std::optional<uint16_t> identifier = kind_ == TSocketKind::Raw ? RandomUint16() : identifier_;
    if (!sequence || !identifier) {
        failureReason_ = std::string("no random numbers from the system (") + std::strerror(errno) + ")";
        return IcmpGeneralFailure;
    }
    if (kind_ == TSocketKind::Raw) {
        identifier_ = *identifier;
        AttachIdentifierFilter(socket_.get(), identifier_);
    }
    const TProbe probe{kind_ == TSocketKind::Raw, address, identifier_, *sequence, request};
    TMoment sent;
    Drain();
    const uint32_t status = SendProbe(probe, options, sent);
    return status == IcmpSuccess ? AwaitReply(probe, sent, timeout, reply) : status;
}

void TPosixIcmp::Drain() {
    // Whatever waits in the socket came before this request and cannot answer it; a flood must not
    // leave the queue full, nor an error pending for the next send. A read may report a pending
    // error instead of what is queued: only an empty queue ends the drain.
    std::array<uint8_t, 1> scrap;
    for (const int queue : {0, int{MSG_ERRQUEUE}}) {
        for (int drained = 0; drained < MaxDrained; ++drained)
            if (recv(socket_.get(), scrap.data(), scrap.size(), MSG_DONTWAIT | MSG_TRUNC | queue) < 0 &&
                (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &pending, &length);  // reading it clears it
}

TPosixIcmp::TMoment TPosixIcmp::Now() const {
    timespec monotonic{}, realtime{};
    readClock_(CLOCK_MONOTONIC, &monotonic);
    readClock_(CLOCK_REALTIME, &realtime);
    return {Nanoseconds(monotonic), Nanoseconds(realtime)};
}

std::optional<uint32_t> TPosixIcmp::RoundTripMs(const TMoment& sent, const TMoment& read,
                                                std::optional<int64_t> stamp) {
    // The kernel stamps the arrival on the system clock. While that clock kept pace with the monotonic
    // one (slewing aside) the stamp holds, and one from before the request shows it is not the answer;
    // when the system clock stepped, the time the message was read stands.
    const int64_t steady = read.Monotonic - sent.Monotonic;
    const int64_t drift = (read.Realtime - sent.Realtime) - steady;
    const int64_t slew = 1'000'000 + std::abs(steady) / 1000;
    const int64_t elapsed = stamp && std::abs(drift) <= slew ? *stamp - sent.Realtime : steady;
    if (elapsed < 0 || elapsed / 1'000'000 >= UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>((elapsed + 500'000) / 1'000'000);
}

uint32_t TPosixIcmp::SendProbe(const TProbe& probe, const TIpOptionInformation& options, TMoment& sent) {
    const int ttl = options.Ttl;
    if (setsockopt(socket_.get(), SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0) return IcmpBadOption;
    SetOption(socket_.get(), SOL_IP, IP_MTU_DISCOVER,
              options.Flags & IcmpFlagDontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT);

    const std::vector<uint8_t> packet = EchoRequestPacket(probe.Identifier, probe.Sequence, probe.Data);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = probe.Address;
    sent = Now();
    if (sendto(socket_.get(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return StatusOfSendError(errno);
    return IcmpSuccess;
}

uint32_t TPosixIcmp::AwaitReply(const TProbe& probe, const TMoment& sent, uint32_t timeout, std::span<uint8_t> reply) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    std::vector<uint8_t> buffer(IP_MAXPACKET);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return IcmpRequestTimedOut;
        std::array<pollfd, 2> waiting{{{socket_.get(), POLLIN, 0}, {cancelled_.get(), POLLIN, 0}}};
        const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return IcmpGeneralFailure;
        if (waiting[1].revents) return IcmpRequestTimedOut;
        if (ready <= 0 || !waiting[0].revents) continue;

        const bool errorQueue = kind_ == TSocketKind::Datagram && (waiting[0].revents & POLLERR);
        const std::optional<TReceived> received = Receive(errorQueue, buffer);
        if (!received) continue;
        const std::optional<TReplyMatch> match = MatchReply(probe, received->Message);
        // A time below what is possible means the message is not the answer, whatever it says.
        const std::optional<uint32_t> roundTrip = RoundTripMs(sent, received->ReadAt, received->Stamp);
        if (!match || !roundTrip) continue;

        TIcmpEchoReply header{};
        header.Address = received->Message.From;
        header.Status = match->Status;
        header.RoundTripTime = *roundTrip;
        header.Ttl = received->Ttl;
        header.Tos = received->Tos;
        header.Flags = match->Flags;
        if (match->Status == IcmpSuccess) {
            // The reply echoes the request exactly.
            const size_t copied = std::min(probe.Data.size(), reply.size() - sizeof header);
            std::copy_n(probe.Data.begin(), copied, reply.begin() + sizeof header);
            header.DataSize = static_cast<uint16_t>(copied);
        }
        std::memcpy(reply.data(), &header, sizeof header);
        return match->Status;
    }
}

std::optional<TPosixIcmp::TReceived> TPosixIcmp::Receive(bool errorQueue, std::span<uint8_t> buffer) {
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
    const ssize_t length = recvmsg(socket_.get(), &message, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    if (length < 0) return std::nullopt;

    TReceived received;
    received.ReadAt = Now();
    received.Message.Bytes = std::span<const uint8_t>(buffer.data(), static_cast<size_t>(length));
    received.Message.From = from.sin_addr.s_addr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            received.Stamp = Nanoseconds(stamp);
        } else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL)
            received.Ttl = static_cast<uint8_t>(*reinterpret_cast<const int*>(CMSG_DATA(c)));
        else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TOS)
            received.Tos = *CMSG_DATA(c);
        else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) {
            sock_extended_err error;
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            received.Message.ErrorTo = from.sin_addr.s_addr;
            if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
                received.Message.ErrorStatus = StatusOfIcmpError(error.ee_type, error.ee_code);
                sockaddr_in offender;
                std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(c))),
                            sizeof offender);
                received.Message.From = offender.sin_addr.s_addr;
            } else {
                received.Message.ErrorStatus = StatusOfSendError(static_cast<int>(error.ee_errno));
            }
        }
    }
    return received;
}

}  // namespace zendrel
