// The echo platforms on an ICMP socket of their own: a datagram socket or a raw socket, each
// drawing its identifiers its own way and sharing one exchange.
#pragma once

#include <cstdint>
#include <span>

#include "echo/CancelSignal.h"
#include "echo/IcmpExchange.h"
#include "echo/PosixPlatform.h"
#include "os/UniqueFd.h"

namespace zendrel {

// Echoes on an ICMP datagram socket: the kernel fills in the identifier (the port the socket is bound
// to, for good) and the checksum, and hands over only our replies and the errors about our requests.
class TDatagramIcmp final : public TPosixPlatform {
public:
    // The socket and its identifier as OpenDatagramSocket gave them; cancel is a signal from
    // MakeCancelSignal that outlives this platform.
    TDatagramIcmp(TUniqueFd socket, uint16_t identifier, int cancel, TClockRead readClock);

    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override;
    void Cancel() override { RaiseCancelSignal(cancel_); }

private:
    TUniqueFd socket_;
    uint16_t identifier_;
    int cancel_;
    TClockRead readClock_;
};

// Echoes on a raw ICMP socket, with a filter that lets in only what is about the Ping's identifier.
class TRawIcmp final : public TPosixPlatform {
public:
    // The socket as OpenRawSocket gave it; cancel as for TDatagramIcmp.
    TRawIcmp(TUniqueFd raw, int cancel, TClockRead readClock);

    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override;
    void Cancel() override { RaiseCancelSignal(cancel_); }

private:
    TUniqueFd socket_;
    uint16_t identifier_ = 0;  // the last Ping's, as it stands in the packet
    int cancel_;
    TClockRead readClock_;
};

}  // namespace zendrel
