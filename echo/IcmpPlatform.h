// The system services the echo component runs on: name lookup, one echo, its cancelling, and why it failed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace zendrel {

// The echo component, or the platform under it, cannot be had; the text is what the user is told.
class TDICMPException : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The platform's echo-reply record in its 32-bit layout; the reply buffer starts with it.
struct TIcmpEchoReply {
    uint32_t Address;        // replying host, network byte order
    uint32_t Status;         // one of the status codes below
    uint32_t RoundTripTime;  // milliseconds
    uint16_t DataSize;       // bytes of echoed data that follow the record in the reply buffer
    uint16_t Reserved;
    uint32_t Data;  // a 32-bit pointer slot; always 0 here, the data follows the record
    uint8_t Ttl, Tos, Flags, OptionsSize;
    uint32_t OptionsData;
};
static_assert(sizeof(TIcmpEchoReply) == 28);

// The IP options sent with a request, in the platform's 32-bit layout.
struct TIpOptionInformation {
    uint8_t Ttl, Tos, Flags, OptionsSize;
    uint32_t OptionsData;
};
static_assert(sizeof(TIpOptionInformation) == 8);

inline constexpr uint8_t IcmpFlagDontFragment = 0x02;
inline constexpr uint32_t InvalidIpAddress = 0xFFFFFFFF;

// Status codes of the platform's ICMP library, as an echo reports them.
inline constexpr uint32_t IcmpSuccess = 0;
inline constexpr uint32_t IcmpDestNetUnreachable = 11002;
inline constexpr uint32_t IcmpDestHostUnreachable = 11003;
inline constexpr uint32_t IcmpDestProtUnreachable = 11004;
inline constexpr uint32_t IcmpDestPortUnreachable = 11005;
inline constexpr uint32_t IcmpNoResources = 11006;
inline constexpr uint32_t IcmpBadOption = 11007;
inline constexpr uint32_t IcmpPacketTooBig = 11009;
inline constexpr uint32_t IcmpRequestTimedOut = 11010;
inline constexpr uint32_t IcmpBadRequest = 11011;
inline constexpr uint32_t IcmpTtlExpiredTransit = 11013;
inline constexpr uint32_t IcmpBadDestination = 11018;
inline constexpr uint32_t IcmpGeneralFailure = 11050;

// Name lookup errors in the socket library's numbering.
inline constexpr uint32_t HostNotFound = 11001;
inline constexpr uint32_t TryAgain = 11002;
inline constexpr uint32_t NoRecovery = 11003;
inline constexpr uint32_t NoData = 11004;

struct THostEntry {
    std::string OfficialName;
    uint32_t Address;  // the first IPv4 address, network byte order
};

// One implementation per system: POSIX sockets, the Windows ICMP library, or a fake for tests. Whatever a
// platform needs before its first echo (a socket library, a loaded library, a handle) it acquires when it is
// created, throwing TDICMPException when it cannot, and releases when it is destroyed.
class TIcmpPlatform {
public:
    virtual ~TIcmpPlatform() = default;

    // Why the last echo failed, in words a user can act on; empty when there is nothing to add to the
    // status code.
    virtual std::string FailureReason() const = 0;

    // A dotted IPv4 address as the socket library reads it, network byte order; InvalidIpAddress otherwise.
    virtual uint32_t InetAddr(const std::string& text) const = 0;
    // Looks a host name up; on failure sets LastError and returns nothing.
    virtual std::optional<THostEntry> GetHostByName(const std::string& name) = 0;
    virtual std::string InetNtoa(uint32_t address) const = 0;
    virtual uint32_t LastError() const = 0;

    // Sends one echo request and waits up to timeout ms for its reply. Writes a TIcmpEchoReply and the
    // echoed data into reply (at least 28 bytes long) and returns the number of replies; LastError is
    // then the reply's status.
    virtual uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                              std::span<uint8_t> reply, uint32_t timeout) = 0;
    // Ends the wait of an echo in progress at once, and that of every later one: for shutting down.
    // The one call that may come from another thread while SendEcho runs.
    virtual void Cancel() = 0;
};

}  // namespace zendrel
