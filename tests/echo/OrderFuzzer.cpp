// Fuzzes the echo process's reading of the messages the window's process sends it: beyond crashes and
// undefined behaviour, an order is taken only from a message of exactly its size whose every field
// is within its limits, and taken as it stands. The same bytes, read as the gaps in milliseconds
// between orders, drive the rate limit: it refuses an order exactly when its limit of echoes has
// started within the last second.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "echo/EchoOrder.h"

namespace {

void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "order fuzzer: %s\n", what);
    std::abort();
}

// What the limits allow, written apart from the reader.
bool WithinLimits(const zendrel::TEchoOrder& order) {
    const uint32_t host = ntohl(order.Address);
    const bool unicast = host != 0 && host >> 28 < 14;  // not 0.0.0.0, multicast (14), reserved or broadcast (15)
    return unicast && order.Size <= zendrel::MaxEchoOrderSize && order.TimeoutMs <= zendrel::MaxEchoTimeoutMs &&
           order.Ttl < 256 && order.DontFragment < 2;
}

void CheckRateLimit(const uint8_t* input, size_t size) {
    constexpr int64_t Second = 1'000'000'000;
    zendrel::TEchoRateLimit limit;
    std::deque<int64_t> admitted;  // the starts within the last second
    int64_t now = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        now += static_cast<int64_t>(input[i] | input[i + 1] << 8) * 1'000'000 / 64;
        while (!admitted.empty() && now - admitted.front() >= Second) admitted.pop_front();
        const bool full = admitted.size() >= zendrel::MaxEchoesPerSecond;
        Require(limit.Admit(now) == !full, "the rate limit refused an order within it, or let one beyond it");
        if (!full) admitted.push_back(now);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    using namespace zendrel;
    const std::optional<TEchoOrder> order = ReadEchoOrder({input, size});
    if (size == sizeof(TEchoOrder)) {
        TEchoOrder asSent;
        std::memcpy(&asSent, input, sizeof asSent);
        Require(order.has_value() == WithinLimits(asSent), "an order within its limits refused, or one beyond taken");
        if (order) Require(std::memcmp(&*order, &asSent, sizeof asSent) == 0, "an order changed in the reading");
    } else {
        Require(!order, "an order taken from a message of the wrong size");
    }
    CheckRateLimit(input, size);
    return 0;
}
