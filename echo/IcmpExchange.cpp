// One echo on an ICMP socket of our own: each step of sending and receiving is its own function.
#include "echo/IcmpExchange.h"

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace zendrel {

namespace {

// Messages a drain reads at most: a flood that goes on is left behind, the rest of it being
// refused as not ours or as older than the request.
constexpr int MaxDrained = 1 << 16;

// One moment on both clocks, in nanoseconds.
struct TMoment {
    int64_t Monotonic = 0;
    int64_t Realtime = 0;
};

// One message read from the socket and what the kernel told about it.
struct TReceived {
    TIcmpMessage Message;
    uint8_t Ttl = 0, Tos = 0;
    TMoment ReadAt;
    std::optional<int64_t> Stamp;  // the kernel's arrival time, on CLOCK_REALTIME
};

uint32_t StatusOfSendError(int error) {
    switch (error) {
    case ENETUNREACH: return IcmpDestNetUnreachable;
    case EHOSTUNREACH: return IcmpDestHostUnreachable;
    case EMSGSIZE: return IcmpPacketTooBig;
    default: return IcmpGeneralFailure;
    }
}

void SetOption(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

int64_t Nanoseconds(const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }

TMoment Now(TClockRead readClock) {
    timespec monotonic{}, realtime{};
    readClock(CLOCK_MONOTONIC, &monotonic);
    readClock(CLOCK_REALTIME, &realtime);
    return {Nanoseconds(monotonic), Nanoseconds(realtime)};
}

std::optional<uint32_t> RoundTripMs(const TMoment& sent, const TMoment& read, std::optional<int64_t> stamp) {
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

void Drain(int socket) {
    // Whatever waits in the socket came before this request and cannot answer it; a flood must not
    // leave the queue full, nor an error pending for the next send. A read may report a pending
    // error instead of what is queued: only an empty queue ends the drain.
    std::array<uint8_t, 1> scrap;
    for (const int queue : {0, int{MSG_ERRQUEUE}}) {
        for (int drained = 0; drained < MaxDrained; ++drained)
            if (recv(socket, scrap.data(), scrap.size(), MSG_DONTWAIT | MSG_TRUNC | queue) < 0 &&
                (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length);  // reading it clears it
}

uint32_t SendProbe(int socket, TClockRead readClock, const TProbe& probe, const TIpOptionInformation& options,
                   TMoment& sent) {
    const int ttl = options.Ttl;
    if (setsockopt(socket, SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0) return IcmpBadOption;
    SetOption(socket, SOL_IP, IP_MTU_DISCOVER,
              options.Flags & IcmpFlagDontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT);

    const std::vector<uint8_t> packet = EchoRequestPacket(probe.Identifier, probe.Sequence, probe.Data);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = probe.Address;
    sent = Now(readClock);
    if (sendto(socket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return StatusOfSendError(errno);
    return IcmpSuccess;
}

std::optional<TReceived> Receive(int socket, TClockRead readClock, bool errorQueue, std::span<uint8_t> buffer) {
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
    const ssize_t length = recvmsg(socket, &message, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    if (length < 0) return std::nullopt;

    TReceived received;
    received.ReadAt = Now(readClock);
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

uint32_t AwaitReply(int socket, int cancel, TClockRead readClock, const TProbe& probe, const TMoment& sent,
                    uint32_t timeout, std::span<uint8_t> reply) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    std::vector<uint8_t> buffer(IP_MAXPACKET);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return IcmpRequestTimedOut;
        std::array<pollfd, 2> waiting{{{socket, POLLIN, 0}, {cancel, POLLIN, 0}}};
        const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return IcmpGeneralFailure;
        if (waiting[1].revents) return IcmpRequestTimedOut;
        if (ready <= 0 || !waiting[0].revents) continue;

        // A datagram socket queues the errors about our requests apart; a raw one reads them as messages.
        const bool errorQueue = !probe.Raw && (waiting[0].revents & POLLERR);
        const std::optional<TReceived> received = Receive(socket, readClock, errorQueue, buffer);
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

}  // namespace

uint32_t ExchangeEcho(int socket, int cancel, TClockRead readClock, const TProbe& probe,
                      const TIpOptionInformation& options, std::span<uint8_t> reply, uint32_t timeout) {
    TMoment sent;
    Drain(socket);
    const uint32_t status = SendProbe(socket, readClock, probe, options, sent);
    return status == IcmpSuccess ? AwaitReply(socket, cancel, readClock, probe, sent, timeout, reply) : status;
}

}  // namespace zendrel
