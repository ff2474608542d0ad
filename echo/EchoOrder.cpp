// Reading the echo process's orders, and its rate limit.
#include "echo/EchoOrder.h"

#include <arpa/inet.h>

#include <cstring>

namespace zendrel {

std::optional<TEchoOrder> ReadEchoOrder(std::span<const uint8_t> message) {
    if (message.size() != sizeof(TEchoOrder)) return std::nullopt;
    TEchoOrder order;
    std::memcpy(&order, message.data(), sizeof order);
    const uint32_t host = ntohl(order.Address);
    if (host == 0 || host >= 0xE0000000 || order.Size > MaxEchoOrderSize || order.TimeoutMs > MaxEchoTimeoutMs ||
        order.Ttl > 255 || order.DontFragment > 1)
        return std::nullopt;
    return order;
}

// With five starts at 0 to 0.4 s, a sixth is refused at 0.9 s and admitted at 1.0 s. Refusals are
// not recorded.
bool TEchoRateLimit::Admit(int64_t nowNs) {
    const std::optional<int64_t> oldest = starts_[next_];
    if (oldest && nowNs - *oldest < 1'000'000'000) return false;
    starts_[next_] = nowNs;
    next_ = (next_ + 1) % starts_.size();
    return true;
}

}  // namespace zendrel
