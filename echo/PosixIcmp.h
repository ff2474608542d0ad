// The echo platform on POSIX sockets: an ICMP datagram or raw socket, getaddrinfo and poll.
#pragma once

#include <time.h>

#include <optional>
#include <span>
#include <string>

#include "echo/IcmpPlatform.h"

namespace zendrel {

// Owns one file descriptor.
class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int fd) : FFd(fd) {}
    ~TUniqueFd() { reset(); }
    TUniqueFd(TUniqueFd&& other) noexcept : FFd(other.release()) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept;
    int get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int FFd = -1;
};

// Status of an ICMP error message about our request, in the ICMP library's codes.
uint32_t StatusOfIcmpError(uint8_t type, uint8_t code);

class TPosixIcmp final : public TIcmpPlatform {
public:
    enum class TSocketKind { None, Datagram, Raw };

    TPosixIcmp();

    // Sockets, the library and its entry points need no start-up here.
    bool Startup() override { return true; }
    void Cleanup() override {}
    bool LoadIcmpLibrary() override { return true; }
    void FreeIcmpLibrary() override {}
    bool LoadEntryPoints() override { return true; }
    bool OpenHandle() override;
    void CloseHandle() override;
    std::string FailureReason() const override { return FFailureReason; }

    uint32_t InetAddr(const std::string& text) const override;
    std::optional<THostEntry> GetHostByName(const std::string& name) override;
    std::string InetNtoa(uint32_t address) const override;
    uint32_t LastError() const override { return FLastError; }

    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override;
    void Cancel() override;

    TSocketKind SocketKind() const { return FKind; }

    // A raw ICMP socket with its filter set; empty, with errno set, when the program may not have one.
    static TUniqueFd OpenRawSocket();
    // Keeps a raw socket opened while the program had the right to, for the first platform that lacks
    // a datagram socket later on.
    static void KeepRawSocket(TUniqueFd socket);

private:
    // One message read from the socket: an ICMP message and what the kernel told about it.
    struct TReceived {
        std::span<const uint8_t> Icmp;  // from the ICMP header on
        uint32_t From = 0;               // sender, network byte order
        uint8_t Ttl = 0, Tos = 0, Flags = 0;
        timespec When{};
        std::optional<uint32_t> Status;  // set for an error from the datagram socket's error queue,
        uint32_t To = 0;                 // with the destination of the request it is about
    };

    // Opens the best socket the program may have; false, with the reason, when it may have none.
    bool OpenSocket();
    uint32_t SendProbe(uint32_t address, uint16_t sequence, std::span<const uint8_t> request,
                       const TIpOptionInformation& options, timespec& sent);
    uint32_t AwaitReply(uint32_t address, uint16_t sequence, const timespec& sent, uint32_t timeout,
                        std::span<uint8_t> reply);
    std::optional<TReceived> Receive(bool errorQueue, std::span<uint8_t> buffer);
    std::optional<uint32_t> ParseReply(const TReceived& received, uint32_t address, uint16_t sequence) const;
    bool IsOurs(std::span<const uint8_t> echo, uint16_t sequence) const;

    TUniqueFd FSocket;
    TUniqueFd FCancelled;  // an eventfd, readable once Cancel has run
    TSocketKind FKind = TSocketKind::None;
    uint16_t FIdentifier = 0;  // as it stands in the packet
    uint16_t FSequence = 0;
    uint32_t FLastError = 0;
    std::string FFailureReason;
};

}  // namespace zendrel
