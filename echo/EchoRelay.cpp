// The echo platform that relays to the echo process: orders out, results back, and a stall or an
// end of the echo process told as what it is.
#include "echo/EchoRelay.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "echo/CancelSignal.h"
#include "echo/EchoOrder.h"
#include "echo/RequestData.h"

namespace zendrel {

namespace {

// What the window's process waits beyond the echo's own time-out before it takes the echo process
// for stalled.
constexpr int SlackMs = 2000;

// How long a process whose channel is gone may take to become reapable.
constexpr auto ReapWait = std::chrono::milliseconds(1000);

using Clock = std::chrono::steady_clock;

// Whether a process is stopped (by a signal, or by a tracer), as /proc tells.
bool Stopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name, in parentheses, may hold anything: the state follows its last parenthesis.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    return line[close + 2] == 'T' || line[close + 2] == 't';
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

TEchoRelay::TEchoRelay(TEchoProcess process, int cancel)
    : channel_(std::move(process.Channel)), pid_(process.Pid), cancel_(cancel) {}

TEchoRelay::~TEchoRelay() {
    channel_.reset();
    // It ends by itself once its channel is gone; one that has already ended leaves no zombie.
    if (pid_ > 0) waitpid(pid_, nullptr, WNOHANG);
}

std::string TEchoRelay::Name() const { return "the echo process (PID " + std::to_string(pid_) + ")"; }

void TEchoRelay::End(const std::string& how) {
    channel_.reset();
    failureReason_ = Name() + " that held the raw ICMP socket " + how;
    if (pid_ <= 0) return;
    // Its channel is closed as it exits, a moment before it can be reaped.
    const auto deadline = Clock::now() + ReapWait;
    int status = 0;
    for (;;) {
        const pid_t reaped = waitpid(pid_, &status, WNOHANG);
        if (reaped == pid_) {
            failureReason_ = Name() + " that held the raw ICMP socket " + HowItEnded(status);
            break;
        }
        if ((reaped < 0 && errno != EINTR) || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

bool TEchoRelay::CatchUp() {
    while (unanswered_ > 0) {
        TIcmpEchoReply late;
        const ssize_t length = recv(channel_.get(), &late, sizeof late, MSG_DONTWAIT);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (length != static_cast<ssize_t>(sizeof late)) return false;
        --unanswered_;
    }
    return true;
}

void TEchoRelay::Cancel() { RaiseCancelSignal(cancel_); }

uint32_t TEchoRelay::SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                              std::span<uint8_t> reply, uint32_t timeout) {
    failureReason_.clear();
    const uint32_t status = Echo(address, request, options, reply, timeout);
    if (status == IcmpBadRequest && request.size() > MaxEchoOrderSize)
        failureReason_ = "the echo process sends at most " + std::to_string(MaxEchoOrderSize) + " bytes of data";
    if (status == IcmpNoResources)
        failureReason_ = "the echo process sends at most " + std::to_string(MaxEchoesPerSecond) + " echoes a second";
    return Finish(status, reply);
}

uint32_t TEchoRelay::Echo(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                          std::span<uint8_t> reply, uint32_t timeout) {
    if (!channel_) {
        failureReason_ = Name() + " has ended";
        return IcmpGeneralFailure;
    }
    // The echo process sends the component's own request data and nothing else.
    if (request.size() > MaxEchoOrderSize || !IsRequestData(request)) return IcmpBadRequest;

    if (!CatchUp()) {
        End("has ended");
        return IcmpGeneralFailure;
    }
    // Still stopped since an earlier echo: an order now would only wait in line.
    if (unanswered_ > 0 && Stopped(pid_)) {
        failureReason_ = Name() + " is stopped and has not answered an earlier echo";
        return IcmpRequestTimedOut;
    }
    const TEchoOrder order{address, static_cast<uint32_t>(request.size()), std::min(timeout, MaxEchoTimeoutMs),
                           options.Ttl, (options.Flags & IcmpFlagDontFragment) ? 1u : 0u};
    if (send(channel_.get(), &order, sizeof order, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof order)) {
        End("has ended");
        return IcmpGeneralFailure;
    }
    ++unanswered_;

    // The echo process answers every order, one at a time and in order: the answers to earlier
    // orders come first, and the last one read is this echo's.
    const auto deadline = Clock::now() + std::chrono::milliseconds(order.TimeoutMs + SlackMs);
    TIcmpEchoReply result{};
    while (unanswered_ > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            failureReason_ = Name() + " did not answer within " + std::to_string(order.TimeoutMs + SlackMs) + " ms" +
                             (Stopped(pid_) ? ": it is stopped" : "");
            return IcmpRequestTimedOut;
        }
        std::array<pollfd, 2> waiting{{{channel_.get(), POLLIN, 0}, {cancel_, POLLIN, 0}}};
        const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            End(std::string("could not be waited for (") + std::strerror(errno) + ")");
            return IcmpGeneralFailure;
        }
        if (waiting[1].revents) return IcmpRequestTimedOut;
        if (ready <= 0 || !waiting[0].revents) continue;
        const ssize_t length = recv(channel_.get(), &result, sizeof result, MSG_DONTWAIT);
        if (length < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (length != static_cast<ssize_t>(sizeof result)) {
            // Gone, or out of step: no later answer could be trusted to be for its order.
            if (length > 0) kill(pid_, SIGKILL);
            End(length > 0 ? "answered out of step and was ended" : "has ended");
            return IcmpGeneralFailure;
        }
        --unanswered_;
    }
    // A reply echoes the request exactly; the echo process has checked it does.
    result.DataSize =
        static_cast<uint16_t>(std::min<size_t>({result.DataSize, request.size(), reply.size() - sizeof result}));
    std::memcpy(reply.data(), &result, sizeof result);
    std::copy_n(request.begin(), result.DataSize, reply.begin() + sizeof result);
    return result.Status;
}

}  // namespace zendrel
