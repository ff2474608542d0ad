// The echo process: holds the raw ICMP socket, sends only well-formed echoes it is asked for, at a
// person's pace, and ends with the program.
#include "echo/EchoProcess.h"

#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "echo/CancelSignal.h"
#include "echo/EchoOrder.h"
#include "echo/RequestData.h"
#include "echo/SocketIcmp.h"

namespace zendrel {

namespace {

// Whether the window's process has closed or shut down its side of the channel.
bool ProgramGone(int channel) {
    pollfd program{channel, POLLRDHUP, 0};
    return poll(&program, 1, 0) > 0 && (program.revents & (POLLRDHUP | POLLHUP));
}

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Answers orders until the window's process goes.
void ServeEchoOrders(int channel, TIcmpPlatform& icmp) {
    TEchoRateLimit rate;
    // The data of a shorter order is the start of the longest one's.
    std::array<uint8_t, MaxEchoOrderSize> data;
    FillRequestData(data);
    std::vector<uint8_t> reply;
    for (;;) {
        // One byte more than an order, so that a longer message shows as one.
        std::array<uint8_t, sizeof(TEchoOrder) + 1> message;
        const ssize_t length = recv(channel, message.data(), message.size(), 0);
        if (length < 0 && errno == EINTR) continue;
        // A sequenced packet reads an empty message as the end of the channel does: only a channel
        // whose other side is gone ends the process.
        if (length < 0 || (length == 0 && ProgramGone(channel))) return;
        const std::optional<TEchoOrder> order = ReadEchoOrder({message.data(), static_cast<size_t>(length)});
        TIcmpEchoReply result{};
        if (!order) {
            result.Status = IcmpBadRequest;
        } else if (!rate.Admit(MonotonicNs())) {
            result.Status = IcmpNoResources;
        } else {
            const std::span<const uint8_t> request(data.data(), order->Size);
            reply.assign(order->Size + sizeof result, 0);
            TIpOptionInformation options{};
            options.Ttl = static_cast<uint8_t>(order->Ttl);
            options.Flags = order->DontFragment ? IcmpFlagDontFragment : 0;
            icmp.SendEcho(order->Address, request, options, reply, order->TimeoutMs);
            std::memcpy(&result, reply.data(), sizeof result);
        }
        if (send(channel, &result, sizeof result, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof result)) return;
    }
}

// Closes every descriptor above the standard three but these two.
void CloseAllBut(int a, int b) {
    const auto [low, high] = std::minmax(a, b);
    const auto closeRange = [](int first, int last) {
        if (first <= last) close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0);
    };
    closeRange(STDERR_FILENO + 1, low - 1);
    closeRange(low + 1, high - 1);
    closeRange(high + 1, INT32_MAX);
}

[[noreturn]] void RunEchoProcess(pid_t program, TUniqueFd raw, TUniqueFd channel, std::string (*giveUp)()) {
    // It ends with the program: at once when the program dies, and at the end of its channel.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != program) _exit(0);
    CloseAllBut(raw.get(), channel.get());
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !giveUp().empty()) _exit(1);
    const TUniqueFd cancel = MakeCancelSignal();
    TRawIcmp icmp(std::move(raw), cancel.get(), clock_gettime);
    ServeEchoOrders(channel.get(), icmp);
    _exit(0);
}

}  // namespace

TEchoProcess StartEchoProcess(TUniqueFd raw, std::string (*giveUpCapabilities)()) {
    int ends[2];
    // Sequenced packets keep each order and result whole, and show a message of the wrong size as one.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return {};
    TUniqueFd ours(ends[0]);
    TUniqueFd theirs(ends[1]);
    const pid_t program = getpid();
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        ours.reset();
        RunEchoProcess(program, std::move(raw), std::move(theirs), giveUpCapabilities);
    }
    return {std::move(ours), child};
}

}  // namespace zendrel
