// The echo platform on POSIX sockets: an ICMP datagram or raw socket, or the echo process that holds
// the raw socket; getaddrinfo and poll.
#pragma once

#include <time.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "echo/EchoProcess.h"
#include "echo/EchoRelay.h"
#include "echo/IcmpPlatform.h"
#include "echo/IcmpReply.h"
#include "os/UniqueFd.h"

namespace zendrel {

class TPosixIcmp final : public TIcmpPlatform {
public:
    enum class TSocketKind { None, Datagram, Raw, EchoProcess };
    // Reads a clock as clock_gettime does. The round trip is measured on CLOCK_MONOTONIC; CLOCK_REALTIME
    // serves only to check the kernel's arrival stamps.
    using TClockRead = int (*)(clockid_t, timespec*);

    // Opens the best ICMP socket the program may have: a datagram socket, else the echo process
    // start-up left holding the raw socket (none when it started none), else a raw socket of its own.
    // Lacking the right to any does not stop the component, nor the clock around it: the first echo
    // tries again and says what is missing.
    explicit TPosixIcmp(TEchoProcess echoProcess = {}, TClockRead readClock = clock_gettime);
    // Echoes through this raw socket, with a filter that lets in only what is about the Ping's identifier:
    // the echo process, which holds the raw socket and must open nothing else.
    explicit TPosixIcmp(TUniqueFd raw, TClockRead readClock = clock_gettime);

    std::string FailureReason() const override { return failureReason_; }

    uint32_t InetAddr(const std::string& text) const override;
    std::optional<THostEntry> GetHostByName(const std::string& name) override;
    std::string InetNtoa(uint32_t address) const override;
    uint32_t LastError() const override { return lastError_; }

    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override;
    void Cancel() override;

    TSocketKind SocketKind() const { return kind_; }

    // A raw ICMP socket that lets in only replies and errors; empty, with errno set, when the program
    // may not have one.
    static TUniqueFd OpenRawSocket();

private:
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

    // Opens the best socket the program may have; false, with the reason, when it may have none.
    bool OpenSocket();
    void UseRawSocket(TUniqueFd raw);
    // One echo through the echo process, or on our own socket.
    uint32_t Relay(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                   std::span<uint8_t> reply, uint32_t timeout);
    uint32_t Echo(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                  std::span<uint8_t> reply, uint32_t timeout);
    void Drain();
    uint32_t SendProbe(const TProbe& probe, const TIpOptionInformation& options, TMoment& sent);
    uint32_t AwaitReply(const TProbe& probe, const TMoment& sent, uint32_t timeout, std::span<uint8_t> reply);
    std::optional<TReceived> Receive(bool errorQueue, std::span<uint8_t> buffer);
    TMoment Now() const;
    static std::optional<uint32_t> RoundTripMs(const TMoment& sent, const TMoment& read, std::optional<int64_t> stamp);

    TClockRead readClock_;
    TUniqueFd socket_;                   // the ICMP socket
    std::unique_ptr<TEchoRelay> kept_;   // the echo process, for whenever no datagram socket can be had
    std::unique_ptr<TEchoRelay> relay_;  // or the echo process's, once taken
    std::string relayEnded_;             // how the echo process that this platform had ended
    TUniqueFd cancelled_;                // an eventfd, readable once Cancel has run
    TSocketKind kind_ = TSocketKind::None;
    uint16_t identifier_ = 0;  // this Ping's, as it stands in the packet
    uint32_t lastError_ = 0;
    std::string failureReason_;
};

}  // namespace zendrel
