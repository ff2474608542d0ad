// The fixed-size orders by which the window's process asks the echo process for one echo, their
// limits, and the echo process's rate limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "echo/RequestData.h"

namespace zendrel {

// One echo asked of the echo process. Anything but a message of exactly this size with every field
// within its limits is refused with a result of status IcmpBadRequest, and nothing is sent.
struct TEchoOrder {
    uint32_t Address;       // IPv4, network byte order: not 0.0.0.0, multicast, reserved or broadcast
    uint32_t Size;          // bytes of request data, at most MaxEchoOrderSize; the data is the component's own
    uint32_t TimeoutMs;     // at most MaxEchoTimeoutMs
    uint32_t Ttl;           // 0 to 255
    uint32_t DontFragment;  // 0 or 1
};
// The answer is one TIcmpEchoReply: the reply header as the echo left it.

// The longest wait the echo process accepts; a longer one is cut to it.
inline constexpr uint32_t MaxEchoTimeoutMs = 60000;
// The most request data the echo process sends: that of the window's Ping, the program's only one.
inline constexpr uint32_t MaxEchoOrderSize = DefaultEchoSize;
// Echoes the echo process starts in any one second. A Ping is a person's command, one at a time:
// five a second is more than a person clicking Ping asks for, and nothing worth calling a flood.
inline constexpr size_t MaxEchoesPerSecond = 5;

// The order a message holds; nothing when the message has the wrong size (an empty one included) or a field
// beyond its limits.
std::optional<TEchoOrder> ReadEchoOrder(std::span<const uint8_t> message);

// Admits at most MaxEchoesPerSecond echoes in any span of one second.
class TEchoRateLimit {
public:
    // Whether an echo may start at this moment of the monotonic clock, in nanoseconds; counts it if so.
    bool Admit(int64_t nowNs);

private:
    // When the last admitted echoes started, the oldest at next_.
    std::array<std::optional<int64_t>, MaxEchoesPerSecond> starts_{};
    size_t next_ = 0;
};

}  // namespace zendrel
