// A private test network for real ICMP: two network namespaces joined by a veth pair, and the responder on one.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace zendrel::test
