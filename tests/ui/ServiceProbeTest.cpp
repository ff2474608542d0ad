// The start-up check of the session bus and the session manager: what it connects to, and what
// it makes of real and misbehaving services, each within its limit.
#include "ui/qt/ServiceProbe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/settings/TempFolder.h"
#include "ui/qt/BusWire.h"

namespace zendrel {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using TKind = TServiceEndpoint::TKind;
using THealth = TBusCheck::THealth;

// Handed to the checks as a point in time, start + Limit, so the whole check shares one budget: a
// silent socket has to be judged between 290 and 1000 ms after the start.
constexpr auto Limit = 300ms;
// A check never takes much beyond its limit, even on a loaded machine.
constexpr auto Slack = 700ms;

struct TEndpointCase {
    const char* What;
    const char* Addresses;
    // Two kinds of nothing are kept apart: an empty list means there is nowhere to connect, while
    // nullopt means the address cannot be judged. For a whole check, "disabled:" gives Absent and
    // "autolaunch:" gives Unchecked.
    std::optional<std::vector<TServiceEndpoint>> Endpoints;
};

// Escapes are decoded only after the keys are split at commas, so %2c ends up inside the path and
// does not end it. In the last case one entry that cannot be checked makes the whole list nullopt,
// although a plain socket path stands before it.
const TEndpointCase EndpointCases[] = {
    {"a socket file", "unix:path=/run/user/1000/bus", {{{TKind::Path, "/run/user/1000/bus", ""}}}},
    {"with a guid and escapes", "unix:path=/tmp/a%20b%2cc,guid=0123", {{{TKind::Path, "/tmp/a b,c", ""}}}},
    {"an abstract socket", "unix:abstract=/tmp/dbus-XYZ", {{{TKind::Abstract, "/tmp/dbus-XYZ", ""}}}},
    {"a list, in order",
     "unix:abstract=a;tcp:host=127.0.0.1,port=4000;unix:path=/b",
     {{{TKind::Abstract, "a", ""}, {TKind::Tcp, "127.0.0.1", "4000"}, {TKind::Path, "/b", ""}}}},
    {"keys only a server listens on", "unix:tmpdir=/tmp;unix:runtime=yes", {std::vector<TServiceEndpoint>{}}},
    {"no bus at all", "disabled:", {std::vector<TServiceEndpoint>{}}},
    {"a bus launched on demand cannot be checked", "autolaunch:", std::nullopt},
    {"nor a command", "unix:path=/a;unixexec:path=/bin/true", std::nullopt},
};

TEST(BusEndpoints, AreTheAddressesAClientTriesInTurn) {
    for (const TEndpointCase& c : EndpointCases) EXPECT_EQ(BusEndpoints(c.Addresses), c.Endpoints) << c.What;
}

TEST(SessionManagerEndpoints, AreTheSocketsTheIceLibraryTriesInTurn) {
    const auto endpoints =
        SessionManagerEndpoints("local/box:/tmp/.ICE-unix/7,tcp/box:4711,decnet/x:y,broken,unix/box:@/tmp/.ICE-unix/8");
    // Five entries give four endpoints: the local one counts twice, first as an abstract socket
    // and then as a file, tcp and unix once each, and the decnet and malformed ones are dropped.
    // An ASSERT, because the lines below index up to 3.
    ASSERT_EQ(endpoints.size(), 4u);
    EXPECT_EQ(endpoints[0].first, "local/box:/tmp/.ICE-unix/7");
    EXPECT_EQ(endpoints[0].second, (TServiceEndpoint{TKind::Abstract, "/tmp/.ICE-unix/7", ""}));
    EXPECT_EQ(endpoints[1].second, (TServiceEndpoint{TKind::Path, "/tmp/.ICE-unix/7", ""}));
    EXPECT_EQ(endpoints[2].first, "tcp/box:4711");
    EXPECT_EQ(endpoints[2].second, (TServiceEndpoint{TKind::Tcp, "box", "4711"}));
    // Named abstract: that socket alone.
    EXPECT_EQ(endpoints[3].second, (TServiceEndpoint{TKind::Abstract, "/tmp/.ICE-unix/8", ""}));
}

TEST(BusWire, ReadsTheBooleansOfAPropertiesAnswer) {
    TBusMessage answer;
    answer.Type = TBusMessageType::MethodReturn;
    answer.Serial = 9;
    answer.ReplySerial = 2;
    answer.Signature = "a{sv}";
    TBusWriter body;
    // The wire format starts every dictionary entry on an 8-byte boundary, hence the 8 here and
    // the Align before each name. EndArray needs the returned value to complete this same array.
    const std::size_t properties = body.BeginArray(8);
    // The string property sits between the two booleans on purpose: the reader has to step over a
    // value of another type by its exact length, or it would lose its place before
    // ScreenReaderEnabled.
    for (const auto& [name, type] : {std::pair{"IsEnabled", "b"}, {"Name", "s"}, {"ScreenReaderEnabled", "b"}}) {
        body.Align(8);
        body.String(name);
        body.Signature(type);
        if (*type == 'b')
            body.Boolean(std::string(name) == "ScreenReaderEnabled");
        else
            body.String("launcher");
    }
    body.EndArray(properties);
    const std::vector<uint8_t> bytes = BusMessageBytes(answer, body.Bytes());
    ASSERT_EQ(BusMessageLength(bytes), bytes.size());
    const std::optional<TBusMessage> read = ParseBusMessage(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Type, TBusMessageType::MethodReturn);
    EXPECT_EQ(read->ReplySerial, 2u);
    using TProperties = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(BooleanProperties(*read), (TProperties{{"IsEnabled", false}, {"ScreenReaderEnabled", true}}));
    // Cut short, it is not a message yet; with a body that lies about its length, not a list.
    EXPECT_EQ(ParseBusMessage({bytes.begin(), bytes.end() - 1}), std::nullopt);
    // Six bytes hold the 4-byte array length, which still claims all three entries, and only two
    // bytes of the entries themselves. The result has to be nullopt, not an empty or partial list.
    TBusMessage broken = *read;
    broken.Body.resize(6);
    EXPECT_EQ(BooleanProperties(broken), std::nullopt);
}

// A socket that accepts (the kernel's queue does) and never answers.
class TSilentSocket {
public:
    explicit TSilentSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Zeroed first, because strncpy copies at most one byte less than the field and so relies
        // on the last byte already being the terminator.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ok_ = bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              listen(fd_.get(), 8) == 0;
    }
    // Tests assert this first: if bind or listen had failed, the check would not be facing a
    // listening socket and its verdict would prove nothing.
    bool Ok() const { return ok_; }

private:
    TUniqueFd fd_;
    bool ok_ = false;
};

// A process the test started, its standard input held open, ended (woken first, if stopped) when
// the test ends.
class TChild {
public:
    TChild() = default;
    TChild(pid_t pid, TUniqueFd input) : pid_(pid), input_(std::move(input)) {}
    ~TChild() {
        // Covers default-built and moved-from objects and a failed fork. Without it, kill with -1
        // would signal every process the user may signal, and with 0 the test's own process group.
        if (pid_ <= 0) return;
        // A stopped process does not act on SIGTERM until it is continued, so without this the
        // waitpid below would block forever. The input pipe closes only after this body, so it is
        // the signal that ends the child.
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Leaves -1 behind, so exactly one object signals and reaps the process when Start hands the
    // child to its caller.
    TChild(TChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)), input_(std::move(other.input_)) {}
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    TUniqueFd input_;  // a session manager ends at the end of its commands
};

// Runs COMMAND with its standard output read back: the child and its first line.
std::pair<TChild, std::string> Start(std::vector<std::string> command) {
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of the started program; only the copies dup2 puts on 0
    // and 1 survive. If the child kept the write end of its own input, it would never see that
    // input end.
    if (pipe2(in, O_CLOEXEC) != 0) return {};
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // execvp wants writable, null-terminated words. They point into command, taken by value so
        // that they belong to this call.
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp failed. _exit skips the exit handlers and buffered output
        // inherited from the test process; the caller then sees an empty first line.
        _exit(127);
    }
    close(in[0]);
    // The test's copy of the write end must go before reading, or a child that dies without
    // printing would leave the read below waiting for an end that never comes.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    return {TChild(pid, TUniqueFd(in[1])), line};
}

bool Installed(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

struct TTimed {
    TBusCheck Check;
    std::chrono::milliseconds Took;
};
TTimed CheckTimed(const std::string& address) {
    // One reading serves both the deadline and the measurement. The cast rounds down, so a wait of
    // 299.9 ms counts as 299.
    const auto start = Steady::now();
    const TBusCheck check = CheckSessionBus(address, start + Limit);
    return {check, std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start)};
}

TEST(CheckSessionBus, NothingThereFailsAtOnce) {
    test::TTempFolder folder;
    for (const std::string& address : {"unix:path=" + folder.File("none"), std::string("disabled:")}) {
        const TTimed result = CheckTimed(address);
        EXPECT_EQ(result.Check.Health, THealth::Absent) << address;
        EXPECT_LT(result.Took, Slack) << address;
    }
    EXPECT_EQ(CheckTimed("autolaunch:").Check.Health, THealth::Unchecked);
}

TEST(CheckSessionBus, ASocketThatNeverAnswersIsSilentByTheLimit) {
    test::TTempFolder folder;
    TSilentSocket silent(folder.File("bus"));
    ASSERT_TRUE(silent.Ok());
    const TTimed result = CheckTimed("unix:path=" + folder.File("bus"));
    EXPECT_EQ(result.Check.Health, THealth::Silent);
    // The lower bound shows that a slow service gets its full time before it is called silent.
    EXPECT_GE(result.Took, Limit - 10ms);
    EXPECT_LT(result.Took, Limit + Slack);
    std::printf("a silent socket: judged after %lld ms\n", static_cast<long long>(result.Took.count()));
}

TEST(CheckSessionBus, ABusThatAnswersOnlyTheGreetingIsSilent) {
    test::TTempFolder folder;
    // The first line read back doubles as the start signal: the check runs only after "ready" has
    // arrived. The fake binding looks unused but keeps the process alive until the test ends.
    auto [fake, ready] = Start({FAKE_BUS, "greeting", folder.File("bus")});
    ASSERT_EQ(ready, "ready");
    const TTimed result = CheckTimed("unix:path=" + folder.File("bus"));
    EXPECT_EQ(result.Check.Health, THealth::Silent);
    EXPECT_LT(result.Took, Limit + Slack);
    std::printf("a greeting-only bus: judged after %lld ms\n", static_cast<long long>(result.Took.count()));
}

TEST(CheckSessionBus, ARealBusAnswersAndAStoppedOneIsSilent) {
    if (!Installed("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
    // With --nofork the started process is the bus itself, so the SIGSTOP below hits the right
    // one; --print-address=1 puts the address on the output that Start reads.
    auto [bus, address] = Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    ASSERT_FALSE(address.empty());
    const TTimed healthy = CheckTimed(address);
    EXPECT_EQ(healthy.Check.Health, THealth::Answers);
    // No accessibility service runs on this bus: the bus says so itself, and nothing is on.
    EXPECT_FALSE(healthy.Check.AssistiveTechnologyOn);
    EXPECT_LT(healthy.Took, Limit);
    // The kernel still queues connections for a stopped process, so connecting succeeds and only
    // the answer is missing: Silent, not Absent.
    kill(bus.Pid(), SIGSTOP);
    const TTimed stopped = CheckTimed(address);
    EXPECT_EQ(stopped.Check.Health, THealth::Silent);
    EXPECT_LT(stopped.Took, Limit + Slack);
    std::printf("a real bus: answered after %lld ms; stopped, judged after %lld ms\n",
                static_cast<long long>(healthy.Took.count()), static_cast<long long>(stopped.Took.count()));
}

TEST(AnsweringSessionManager, IsTheFirstThatGreetsBack) {
    test::TTempFolder folder;
    TSilentSocket silent(folder.File("silent-ice"));
    ASSERT_TRUE(silent.Ok());
    const auto start = Steady::now();
    EXPECT_EQ(AnsweringSessionManager("local/box:" + folder.File("silent-ice"), start + Limit), std::nullopt);
    EXPECT_LT(Steady::now() - start, Limit + Slack);

    auto [manager, address] = Start({SESSION_MANAGER_PROGRAM});
    ASSERT_FALSE(address.empty());
    // The manager prints a comma-separated list, and the answer is expected as the entry's own
    // text, not as a parsed endpoint.
    const std::string first = address.substr(0, address.find(','));
    EXPECT_EQ(AnsweringSessionManager(address, Steady::now() + Limit), first);
    // Behind a manager that is gone (nothing listens), the one that answers is named.
    EXPECT_EQ(AnsweringSessionManager("local/box:" + folder.File("gone") + "," + address, Steady::now() + Limit),
              first);
    // Every entry in the list now leads to a stopped process, and the single deadline has to cover
    // them all together.
    kill(manager.Pid(), SIGSTOP);
    const auto stoppedAt = Steady::now();
    EXPECT_EQ(AnsweringSessionManager(address, stoppedAt + Limit), std::nullopt);
    EXPECT_LT(Steady::now() - stoppedAt, Limit + Slack);
}

}  // namespace
}  // namespace zendrel
