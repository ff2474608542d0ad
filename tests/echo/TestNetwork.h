// A private test network for real ICMP: two network namespaces joined by a veth pair, and the responder on one.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "echo/IcmpReply.h"
#include "os/UniqueFd.h"

namespace zendrel::test {

// Runs a shell command; true when it exits 0.
inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs tests/netns.sh, which builds the same network for the shell tests and the benchmarks.
inline bool RunNetworkScript(const std::string& arguments) {
    return Run(std::string("bash '") + TEST_NETWORK_SCRIPT + "' " + arguments);
}

// The client namespace holds 10.200.0.1/30, the host namespace 10.200.0.2/30 with the kernel's echo replies
// off; nothing else is reachable from either. Both go when the object goes.
class TTestNetwork {
public:
    static constexpr const char* ClientAddress = "10.200.0.1";
    static constexpr const char* HostAddress = "10.200.0.2";

    // Builds the network, or returns nullptr and says in why what stood in the way.
    static std::unique_ptr<TTestNetwork> Create(std::string& why) {
        if (geteuid() != 0) {
            why = "creating network namespaces needs root";
            return nullptr;
        }
        const std::string prefix = "zendrel-" + std::to_string(getpid());
        std::unique_ptr<TTestNetwork> network(new TTestNetwork(prefix + "-c", prefix + "-h"));
        if (!RunNetworkScript("up " + network->client_ + " " + network->host_ + " 200 --silent-host")) {
            why = "could not build the test network (ip netns, veth) as " + prefix;
            return nullptr;
        }
        return network;
    }

    ~TTestNetwork() { RunNetworkScript("down " + client_ + " " + host_); }

    const std::string& Client() const { return client_; }
    const std::string& Host() const { return host_; }

    // Sets net.ipv4.<name> inside one of our namespaces.
    bool SetSysctl(const std::string& ns, const std::string& name, const std::string& value) const {
        return RunNetworkScript("sysctl " + ns + " " + name + " '" + value + "'");
    }

private:
    TTestNetwork(std::string client, std::string host) : client_(std::move(client)), host_(std::move(host)) {}

    std::string client_;
    std::string host_;
};

// The calling thread works inside a named network namespace until this goes; sockets opened meanwhile stay there.
class TInNamespace {
public:
    explicit TInNamespace(const std::string& ns) : original_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        TUniqueFd target(open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
        entered_ = target && setns(target.get(), CLONE_NEWNET) == 0;
    }
    ~TInNamespace() {
        if (entered_) setns(original_.get(), CLONE_NEWNET);
    }
    TInNamespace(const TInNamespace&) = delete;
    TInNamespace& operator=(const TInNamespace&) = delete;

    bool Entered() const { return entered_; }

private:
    TUniqueFd original_;
    bool entered_ = false;
};

// The echo responder running in a namespace; its lines are read as they come, and it is killed when this goes.
class TResponder {
public:
    TResponder(const std::string& ns, const std::vector<std::string>& args) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        output_.reset(pipeEnds[0]);
        TUniqueFd write(pipeEnds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            TUniqueFd target(open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
            if (!target || setns(target.get(), CLONE_NEWNET) != 0 || dup2(write.get(), STDOUT_FILENO) < 0) _exit(127);
            std::vector<char*> argv{const_cast<char*>(ECHO_RESPONDER)};
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(ECHO_RESPONDER, argv.data());
            _exit(127);
        }
        write.reset();
        ready_ = NextLine(5000) == "ready";
    }

    ~TResponder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    TResponder(const TResponder&) = delete;
    TResponder& operator=(const TResponder&) = delete;

    bool Ready() const { return ready_; }

    // The next line the responder printed, waiting up to timeoutMs for it.
    std::optional<std::string> NextLine(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd waiting{output_.get(), POLLIN, 0};
            if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t length = read(output_.get(), chunk, sizeof chunk);
            if (length <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<size_t>(length));
        }
    }

    // The key=value fields of the next line, with its first word under "".
    std::map<std::string, std::string> NextFields(int timeoutMs) {
        std::map<std::string, std::string> fields;
        std::istringstream words(NextLine(timeoutMs).value_or(""));
        std::string word;
        words >> fields[""];
        while (words >> word) {
            const auto equals = word.find('=');
            fields[word.substr(0, equals)] = equals == std::string::npos ? "" : word.substr(equals + 1);
        }
        return fields;
    }

private:
    TUniqueFd output_;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string pending_;
};

// Forged echo replies, sent from a raw socket in the host namespace to the client on a thread of its
// own: round after round, for each sequence number in [FirstSequence, FirstSequence + Sequences), one
// reply per identifier, each echoing Data. It stops when told, after MaxReplies, or after MaxTime.
class TReplyForger {
public:
    struct TPlan {
        std::vector<uint16_t> Identifiers;  // host order
        uint16_t FirstSequence = 0;         // host order
        uint32_t Sequences = 1;
        std::vector<uint8_t> Data;
        std::chrono::microseconds PauseBetweenRounds{0};
        int64_t MaxReplies = 0;
        std::chrono::milliseconds MaxTime{5000};
    };

    TReplyForger(const std::string& ns, const char* to, TPlan plan)
        : thread_([this, ns, to = std::string(to), plan = std::move(plan)] { Run(ns, to, plan); }) {
        while (!started_) std::this_thread::yield();
    }
    ~TReplyForger() { Stop(); }
    TReplyForger(const TReplyForger&) = delete;
    TReplyForger& operator=(const TReplyForger&) = delete;

    // Waits up to timeout until at least count replies went out; false when they did not.
    bool AwaitSent(int64_t count, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (sent_ < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sent_ >= count;
    }

    // Ends the sending and returns how many replies went out; -1 when no raw socket could be had.
    int64_t Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return sent_;
    }

private:
    void Run(const std::string& ns, const std::string& to, const TPlan& plan) {
        TInNamespace inHost(ns);
        TUniqueFd raw(inHost.Entered() ? socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1);
        if (!raw) sent_ = -1;
        started_ = true;
        if (!raw) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr(to.c_str());
        const auto deadline = std::chrono::steady_clock::now() + plan.MaxTime;
        std::vector<uint8_t> reply = EchoRequestPacket(0, 0, plan.Data);
        reply[0] = 0;  // an echo reply
        while (!stop_ && sent_ < plan.MaxReplies && std::chrono::steady_clock::now() < deadline) {
            for (uint32_t i = 0; i < plan.Sequences && !stop_ && sent_ < plan.MaxReplies; ++i) {
                const uint16_t sequence = htons(static_cast<uint16_t>(plan.FirstSequence + i));
                for (const uint16_t identifier : plan.Identifiers) {
                    const uint16_t id = htons(identifier);
                    std::memset(&reply[2], 0, 2);
                    std::memcpy(&reply[4], &id, 2);
                    std::memcpy(&reply[6], &sequence, 2);
                    const uint16_t checksum = InternetChecksum(reply);
                    std::memcpy(&reply[2], &checksum, sizeof checksum);
                    if (sendto(raw.get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&address),
                               sizeof address) > 0)
                        ++sent_;
                }
            }
            if (plan.PauseBetweenRounds.count() > 0) std::this_thread::sleep_for(plan.PauseBetweenRounds);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::atomic<int64_t> sent_{0};
    std::thread thread_;
};

}  // namespace zendrel::test
