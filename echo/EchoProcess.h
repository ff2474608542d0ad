// The echo process: the one process that holds the raw ICMP socket when the program needs one, and
// the fixed-size exchange by which the window's process asks it for one echo.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "echo/IcmpPlatform.h"
#include "echo/PosixIcmp.h"
#include "os/UniqueFd.h"

namespace zendrel {

// One echo asked of the echo process. Anything but a message of exactly this size with every field
// within its limits is refused with a result of status IcmpBadRequest, and nothing is sent.
struct TEchoOrder {
    uint32_t Address;       // IPv4, network byte order: not 0.0.0.0, multicast, reserved or broadcast
    uint32_t Size;          // bytes of request data, at most TDICMP::MaxSize; the data is the component's own
    uint32_t TimeoutMs;     // at most MaxEchoTimeoutMs
    uint32_t Ttl;           // 0 to 255
    uint32_t DontFragment;  // 0 or 1
};
// The answer is one TIcmpEchoReply: the reply header as the echo left it.

// The longest wait the echo process accepts; a longer one is cut to it.
inline constexpr uint32_t MaxEchoTimeoutMs = 60000;

// Forks the echo process around the raw socket and returns the channel to it; empty, with errno set,
// when it cannot start. The process first runs giveUpCapabilities (which returns what stood in the way,
// empty when nothing did) and ends when the program does. Call while the program has one thread.
TUniqueFd StartEchoProcess(TUniqueFd raw, std::string (*giveUpCapabilities)());

// Asks the echo process for one echo, as TIcmpPlatform::SendEcho does, and returns its status. A
// readable cancelled ends the wait. A channel that stops answering in time is closed.
uint32_t RelayEcho(TUniqueFd& channel, int cancelled, uint32_t address, std::span<const uint8_t> request,
                   const TIpOptionInformation& options, std::span<uint8_t> reply, uint32_t timeout);

}  // namespace zendrel
