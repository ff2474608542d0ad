// Real ICMP: loopback, an unknown host, and a test host of our own behind a veth pair in private namespaces.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "echo/CancelSignal.h"
#include "echo/DICMP.h"
#include "echo/EchoOrder.h"
#include "echo/EchoProcess.h"
#include "echo/EchoRelay.h"
#include "echo/IcmpSocket.h"
#include "echo/PosixIcmp.h"
#include "echo/Privileges.h"
#include "echo/RequestData.h"
#include "tests/echo/TestNetwork.h"

namespace zendrel {
namespace {

using test::TInNamespace;
using test::TResponder;
using test::TTestNetwork;
using TSocketKind = TPosixIcmp::TSocketKind;
using Clock = std::chrono::steady_clock;

std::string Hex(const std::string& text) {
    std::string hex;
    char byte[3];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

uint32_t AddressOf(const char* dotted) { return inet_addr(dotted); }

TEST(RealIcmpTest, LoopbackAnswersAtOnce) {
    auto echo = std::make_unique<TDICMP>();
    echo->SetAddress("127.0.0.1");
    echo->SetTimeout(1000);
    const int32_t replies = echo->Ping();
    if (replies == 0 && !echo->ErrorDetail().empty())
        GTEST_SKIP() << "no ICMP socket for this user: " << echo->ErrorDetail();
    ASSERT_EQ(replies, 1) << echo->ErrorString();
    EXPECT_EQ(echo->ErrorCode(), 0u);
    EXPECT_EQ(echo->LastReply().Status, 0u);
    EXPECT_EQ(echo->LastReply().Address, AddressOf("127.0.0.1"));
    EXPECT_EQ(echo->LastReply().DataSize, 56);
    EXPECT_LT(echo->LastReply().RoundTripTime, 50u);
    EXPECT_EQ(echo->HostName(), "127.0.0.1");
}

// The child processes of this process's main thread.
std::vector<pid_t> Children() {
    std::ifstream list("/proc/self/task/" + std::to_string(getpid()) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; list >> child;) children.push_back(child);
    return children;
}

// One test network for the whole suite; every test skips when it cannot be built. Each test runs in
// the client namespace, where a Ping opens its sockets.
class TestNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Network = TTestNetwork::Create(Why); }
    static void TearDownTestSuite() { Network.reset(); }

    void SetUp() override {
        if (!Network) GTEST_SKIP() << "real ICMP tests skipped: " << Why;
        inClient_ = std::make_unique<TInNamespace>(Network->Client());
        ASSERT_TRUE(inClient_->Entered());
    }

    void TearDown() override {
        // Only a child not yet reaped is still ours: the component may have reaped it already, and
        // its PID may be another's since.
        for (const pid_t process : echoProcesses_) {
            if (waitpid(process, nullptr, WNOHANG) != 0) continue;
            kill(process, SIGKILL);
            waitpid(process, nullptr, 0);
        }
        inClient_.reset();
    }

    // An echo process on a raw socket of the client namespace, as the privileged start forks it; it
    // goes when the test does.
    TEchoProcess StartClientEchoProcess() {
        TEchoProcess process = StartEchoProcess(OpenRawSocket(), [] { return std::string(); });
        EXPECT_TRUE(process);
        EXPECT_GT(process.Pid, 0);
        if (process) echoProcesses_.push_back(process.Pid);
        return process;
    }

    // An echo component of the kind asked for, whose sockets live in the client namespace.
    std::unique_ptr<TDICMP> MakeEcho(TSocketKind kind, TClockRead readClock = clock_gettime) {
        const bool datagram = kind == TSocketKind::Datagram;
        EXPECT_TRUE(Network->SetSysctl(Network->Client(), "ping_group_range", datagram ? "0 2147483647" : "1 0"));
        TEchoProcess echoProcess = kind == TSocketKind::EchoProcess ? StartClientEchoProcess() : TEchoProcess{};
        auto platform = std::make_unique<TPosixIcmp>(std::move(echoProcess), readClock);
        TPosixIcmp& posix = *platform;
        auto echo = std::make_unique<TDICMP>(std::move(platform));
        EXPECT_EQ(posix.SocketKind(), kind);
        echo->SetAddress(TTestNetwork::HostAddress);
        return echo;
    }

    static std::unique_ptr<TTestNetwork> Network;
    static std::string Why;
    std::vector<pid_t> echoProcesses_;

private:
    std::unique_ptr<TInNamespace> inClient_;
};

std::unique_ptr<TTestNetwork> TestNetworkTest::Network;
std::string TestNetworkTest::Why;

TEST_F(TestNetworkTest, UnknownHostFailsAtTheLookup) {
    auto echo = MakeEcho(TSocketKind::Datagram);
    echo->SetAddress("nonexistent.invalid");
    TInNamespace isolated(Network->Client());  // the resolver can reach no name server from here
    EXPECT_EQ(echo->Ping(), 0);
    EXPECT_EQ(echo->ErrorCode(), 11018u);
    EXPECT_EQ(echo->ErrorString(), "Bad Destination");
    // Nothing was resolved and no echo went out: the host's address and the reply stay empty.
    EXPECT_EQ(echo->HostIP(), "");
    const TIcmpEchoReply none{};
    EXPECT_EQ(std::memcmp(&echo->LastReply(), &none, sizeof none), 0);
}

// Becomes "nobody" with no supplementary group; with the capability kept when asked, as a user's
// program started with CAP_NET_RAW (a file or an ambient capability) holds it.
void BecomeNobody(bool keepCapNetRaw) {
    if (keepCapNetRaw && prctl(PR_SET_KEEPCAPS, 1) != 0) std::_Exit(3);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(3);
    if (keepCapNetRaw) {
        cap_t caps = cap_from_text("cap_net_raw=eip");
        if (!caps || cap_set_proc(caps) != 0 || cap_set_ambient(CAP_NET_RAW, CAP_SET) != 0) std::_Exit(4);
        cap_free(caps);
    }
}

// How many raw sockets this process holds, from its descriptors and the namespace's socket table.
int RawSocketsHeld() {
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/self/net/raw");
    std::string line;
    std::getline(table, line);
    int held = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 10; ++i) fields >> field;  // the tenth is the inode
        held += static_cast<int>(inodes.count(field));
    }
    return held;
}

// Pings the test host from a fresh component and says on standard error what it had and what came back.
void ReportPing(TDICMP& echo, const TPosixIcmp& platform) {
    const char* kinds[] = {"none", "datagram", "raw", "echo process"};
    echo.SetAddress(TTestNetwork::HostAddress);
    echo.SetTimeout(1000);
    const int32_t replies = echo.Ping();
    std::fprintf(stderr, "socket=%s replies=%d error=%u detail=%s;\n", kinds[static_cast<int>(platform.SocketKind())],
                 replies, echo.ErrorCode(), echo.ErrorDetail().c_str());
}

// Who pings from the client namespace, and what comes of it.
struct TPermission {
    const char* What;
    const char* Range;  // net.ipv4.ping_group_range in the client namespace
    bool AsNobody;
    const char* Outcome;
};

void PrintTo(const TPermission& permission, std::ostream* out) { *out << permission.What; }

class PermissionTest : public TestNetworkTest, public ::testing::WithParamInterface<TPermission> {};

TEST_P(PermissionTest, CreationSucceedsAndPingSaysWhatIsMissing) {
    TResponder responder(Network->Host(), {});
    ASSERT_TRUE(responder.Ready());
    ASSERT_TRUE(Network->SetSysctl(Network->Client(), "ping_group_range", GetParam().Range));
    EXPECT_EXIT(
        {
            TInNamespace inClient(Network->Client());
            if (GetParam().AsNobody) BecomeNobody(false);
            auto platform = std::make_unique<TPosixIcmp>();
            const TPosixIcmp& posix = *platform;
            TDICMP echo(std::move(platform));
            ReportPing(echo, posix);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), GetParam().Outcome);
}

INSTANTIATE_TEST_SUITE_P(
    DatagramRawNeither, PermissionTest,
    ::testing::Values(
        TPermission{"datagram socket allowed", "0 2147483647", true, "socket=datagram replies=1 error=0 detail=;"},
        TPermission{"raw socket allowed", "1 0", false, "socket=raw replies=1 error=0 detail=;"},
        TPermission{"neither", "1 0", true,
                    "socket=none replies=0 error=11050 detail=no permission to send ICMP: group 65534 is outside "
                    "net.ipv4.ping_group_range \\(\"1 0\"\\) and the program lacks CAP_NET_RAW; allow the group: "
                    "sudo sysctl net.ipv4.ping_group_range=\"0 2147483647\";"}),
    [](const auto& info) {
        std::string name = info.param.What;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(TestNetworkTest, PingWorksOnceTheRightCameWithoutARestart) {
    TResponder responder(Network->Host(), {});
    ASSERT_TRUE(responder.Ready());
    ASSERT_TRUE(Network->SetSysctl(Network->Client(), "ping_group_range", "1 0"));
    EXPECT_EXIT(
        {
            // Root without any capability: no ICMP socket of either kind, but the namespace's
            // settings stay its own to change.
            TInNamespace inClient(Network->Client());
            cap_t none = cap_init();
            if (setgroups(0, nullptr) != 0 || !none || cap_set_proc(none) != 0) std::_Exit(3);
            auto platform = std::make_unique<TPosixIcmp>();
            const TPosixIcmp& posix = *platform;
            TDICMP echo(std::move(platform));
            ReportPing(echo, posix);
            std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 0\n";
            ReportPing(echo, posix);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "socket=none replies=0 error=11050 detail=no permission to send ICMP: group 0 is outside .*;\n"
        "socket=datagram replies=1 error=0 detail=;");
}

class PrivilegedStartTest : public TestNetworkTest, public ::testing::WithParamInterface<TPermission> {};

TEST_P(PrivilegedStartTest, KeepsOnlyTheSocketPingNeeds) {
    TResponder responder(Network->Host(), {});
    ASSERT_TRUE(responder.Ready());
    ASSERT_TRUE(Network->SetSysctl(Network->Client(), "ping_group_range", GetParam().Range));
    EXPECT_EXIT(
        {
            TInNamespace inClient(Network->Client());
            if (GetParam().AsNobody) BecomeNobody(true);
            cap_t before = cap_get_proc();
            TEchoProcess echoProcess;
            const std::string why = DropCapabilities(echoProcess);
            cap_t after = cap_get_proc();
            char* text = cap_to_text(after, nullptr);
            const int rawHeld = RawSocketsHeld();
            std::fprintf(stderr, "why=%s; caps=%s ambient=%d raw sockets held=%d echo processes=%zu new raw socket=%s ",
                         why.c_str(), cap_compare(before, after) == 0 ? "unchanged" : text,
                         cap_get_ambient(CAP_NET_RAW), rawHeld, Children().size(), OpenRawSocket() ? "yes" : "no");
            auto platform = std::make_unique<TPosixIcmp>(std::move(echoProcess));
            const TPosixIcmp& posix = *platform;
            TDICMP echo(std::move(platform));
            ReportPing(echo, posix);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), GetParam().Outcome);
}

INSTANTIATE_TEST_SUITE_P(UserOrRoot, PrivilegedStartTest,
                         ::testing::Values(TPermission{"user without the datagram right", "1 0", true,
                                                       "why=; caps== ambient=0 raw sockets held=0 echo processes=1 new "
                                                       "raw socket=no socket=echo process replies=1 error=0 detail=;"},
                                           TPermission{"user with the datagram right", "0 2147483647", true,
                                                       "why=; caps== ambient=0 raw sockets held=0 echo processes=0 new "
                                                       "raw socket=no socket=datagram replies=1 error=0 detail=;"},
                                           TPermission{
                                               "root", "1 0", false,
                                               "why=; caps=unchanged ambient=0 raw sockets held=0 echo processes=0 new "
                                               "raw socket=yes socket=raw replies=1 error=0 detail=;"}),
                         [](const auto& info) {
                             std::string name = info.param.What;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The client namespace's count of echo requests sent.
int EchoesSent() {
    std::ifstream snmp("/proc/self/net/snmp");
    std::string line, names;
    while (std::getline(snmp, line)) {
        if (!line.starts_with("Icmp: ")) continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        std::istringstream heads(names), values(line);
        for (std::string head, value; heads >> head && values >> value;)
            if (head == "OutEchos") return std::stoi(value);
    }
    return -1;
}

TEST_F(TestNetworkTest, EchoProcessSendsOnlyForWellFormedOrders) {
    TResponder responder(Network->Host(), {});
    ASSERT_TRUE(responder.Ready());
    const TEchoOrder valid{AddressOf(TTestNetwork::HostAddress), 56, 1000, 64, 0};
    const auto bytes = [](const TEchoOrder& order) {
        const auto* start = reinterpret_cast<const uint8_t*>(&order);
        return std::vector<uint8_t>(start, start + sizeof order);
    };
    const auto changed = [&](auto change) {
        TEchoOrder order = valid;
        change(order);
        return bytes(order);
    };
    std::vector<uint8_t> tooShort = bytes(valid), tooLong = bytes(valid);
    tooShort.resize(4);
    tooLong.resize(tooLong.size() + 4);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> refused{
        {"empty", {}},
        {"short", tooShort},
        {"long", tooLong},
        {"size", changed([](TEchoOrder& o) { o.Size = MaxEchoOrderSize + 1; })},
        {"timeout", changed([](TEchoOrder& o) { o.TimeoutMs = MaxEchoTimeoutMs + 1; })},
        {"ttl", changed([](TEchoOrder& o) { o.Ttl = 256; })},
        {"flag", changed([](TEchoOrder& o) { o.DontFragment = 2; })},
        {"unspecified", changed([](TEchoOrder& o) { o.Address = AddressOf("0.0.0.0"); })},
        {"multicast", changed([](TEchoOrder& o) { o.Address = AddressOf("224.0.0.1"); })},
        {"broadcast", changed([](TEchoOrder& o) { o.Address = AddressOf("255.255.255.255"); })},
    };
    std::string expected;
    for (const auto& [name, message] : refused) expected += name + "=11011/0 ";
    expected += "valid=0/1 echo process=alive, then exited 0";

    EXPECT_EXIT(
        {
            TInNamespace inClient(Network->Client());
            TUniqueFd channel = StartEchoProcess(OpenRawSocket(), [] { return std::string(); }).Channel;
            const std::vector<pid_t> started = Children();
            if (!channel || started.size() != 1) std::_Exit(3);
            // Each message gets one result; says its status and the echoes it sent.
            const auto ask = [&](const std::string& name, const std::vector<uint8_t>& message) {
                const int before = EchoesSent();
                TIcmpEchoReply result{};
                if (send(channel.get(), message.data(), message.size(), 0) < 0 ||
                    recv(channel.get(), &result, sizeof result, 0) != sizeof result)
                    std::_Exit(4);
                std::fprintf(stderr, "%s=%u/%d ", name.c_str(), result.Status, EchoesSent() - before);
            };
            for (const auto& [name, message] : refused) ask(name, message);
            ask("valid", bytes(valid));
            std::fprintf(stderr, "echo process=%s", kill(started[0], 0) == 0 ? "alive" : "gone");
            channel.reset();
            int status = 0;
            if (waitpid(started[0], &status, 0) == started[0] && WIFEXITED(status))
                std::fprintf(stderr, ", then exited %d", WEXITSTATUS(status));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), expected);
}

TEST_F(TestNetworkTest, EchoProcessSendsNoMoreThanItsRateUnderABurstOfOrders) {
    TResponder responder(Network->Host(), {"--silent"});
    ASSERT_TRUE(responder.Ready());
    TUniqueFd channel = StartClientEchoProcess().Channel;
    ASSERT_TRUE(channel);
    // Orders as fast as the echo process answers them, each not waiting for its reply.
    constexpr int Orders = 100;
    const TEchoOrder order{AddressOf(TTestNetwork::HostAddress), MaxEchoOrderSize, 0, 64, 0};
    std::map<uint32_t, int> statuses;
    const auto start = Clock::now();
    for (int i = 0; i < Orders; ++i) {
        TIcmpEchoReply result{};
        ASSERT_EQ(send(channel.get(), &order, sizeof order, 0), static_cast<ssize_t>(sizeof order));
        ASSERT_EQ(recv(channel.get(), &result, sizeof result, 0), static_cast<ssize_t>(sizeof result));
        ++statuses[result.Status];
    }
    const auto elapsed = Clock::now() - start;
    int reached = 0;
    while (responder.NextFields(500)[""] == "request") ++reached;

    const int allowed = static_cast<int>(MaxEchoesPerSecond) *
                        (1 + static_cast<int>(std::chrono::ceil<std::chrono::seconds>(elapsed).count()));
    const int admitted = statuses[IcmpRequestTimedOut];
    std::fprintf(stderr, "%d orders in %lld ms: %d echoes, %d refused, %d requests reached the host\n", Orders,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                 admitted, statuses[IcmpNoResources], reached);
    EXPECT_GE(admitted, static_cast<int>(MaxEchoesPerSecond));
    EXPECT_LE(admitted, allowed);
    EXPECT_EQ(admitted + statuses[IcmpNoResources], Orders) << "every other order refused as beyond the rate";
    EXPECT_EQ(reached, admitted) << "a refused order sends nothing";
}

// The request data of a component of this Size.
std::vector<uint8_t> RequestData(size_t size) {
    std::vector<uint8_t> data(size);
    FillRequestData(data);
    return data;
}

// The data on the wire, however the echo goes out: the echo process makes its own, and it must be
// the component's to the byte, for every size it takes.
TEST_F(TestNetworkTest, TheRequestDataIsTheSameOnEverySocketAndThroughTheEchoProcess) {
    TResponder responder(Network->Host(), {});
    ASSERT_TRUE(responder.Ready());
    const std::string text = "Pinging from Quenta code written by R. Vomble           ";
    // No more than the echo process's rate of echoes a second goes through it.
    const std::vector<int32_t> sizes{0, 20, 45, 46, static_cast<int32_t>(MaxEchoOrderSize)};
    ASSERT_LE(sizes.size(), MaxEchoesPerSecond);
    for (const TSocketKind kind : {TSocketKind::Datagram, TSocketKind::Raw, TSocketKind::EchoProcess}) {
        auto echo = MakeEcho(kind);
        echo->SetTimeout(1000);
        for (const int32_t size : sizes) {
            echo->SetSize(size);
            EXPECT_EQ(echo->Ping(), 1) << testing::PrintToString(kind) << " size " << size << ": "
                                       << echo->ErrorString() << " " << echo->ErrorDetail();
            auto request = responder.NextFields(1000);
            EXPECT_EQ(request[""], "request");
            EXPECT_EQ(request["data"], Hex(text.substr(0, static_cast<size_t>(size))))
                << testing::PrintToString(kind) << " size " << size;
            EXPECT_EQ(responder.NextFields(1000)[""], "replied");
        }
    }
}

// What the relay to the echo process lets out: the component's own data of up to its limit, and
// nothing else, said as what it is.
TEST_F(TestNetworkTest, TheRelayPassesOnOnlyTheComponentsOwnData) {
    struct TCase {
        const char* What;
        std::vector<uint8_t> Data;
        uint32_t Status;
        int Sent;
        const char* Reason;
    };
    std::vector<uint8_t> changed = RequestData(MaxEchoOrderSize);
    changed[50] = 'x';
    const std::vector<TCase> table{
        {"own data", RequestData(MaxEchoOrderSize), IcmpSuccess, 1, ""},
        {"own data, shorter", RequestData(20), IcmpSuccess, 1, ""},
        {"one byte changed", changed, IcmpBadRequest, 0, ""},
        {"beyond the limit", RequestData(MaxEchoOrderSize + 1), IcmpBadRequest, 0,
         "the echo process sends at most 56 bytes of data"},
    };
    TResponder responder(Network->Host(), {});
    ASSERT_TRUE(responder.Ready());
    const TUniqueFd cancel = MakeCancelSignal();
    TEchoRelay relay(StartClientEchoProcess(), cancel.get());
    TIpOptionInformation options{};
    options.Ttl = 64;
    for (const TCase& row : table) {
        std::vector<uint8_t> reply(row.Data.size() + sizeof(TIcmpEchoReply), 0);
        const int before = EchoesSent();
        const uint32_t replies = relay.SendEcho(AddressOf(TTestNetwork::HostAddress), row.Data, options, reply, 1000);
        EXPECT_EQ(EchoesSent() - before, row.Sent) << row.What;
        EXPECT_EQ(replies, row.Status == IcmpSuccess ? 1u : 0u) << row.What;
        EXPECT_EQ(relay.LastError(), row.Status) << row.What;
        TIcmpEchoReply header;
        std::memcpy(&header, reply.data(), sizeof header);
        EXPECT_EQ(header.Status, row.Status) << row.What;
        EXPECT_EQ(relay.FailureReason(), row.Reason) << row.What;
        if (row.Sent) responder.NextFields(1000), responder.NextFields(1000);  // its request and reply
    }
}

// Stopped (SIGSTOP) while its echo is on the way, the echo process costs that Ping alone: a Timeout
// that says why, and at once while it stays stopped. Once it goes on (SIGCONT) the next Ping goes
// through it; once it is killed, it is reaped and every later Ping says so, never that the program
// lacks a permission.
TEST_F(TestNetworkTest, AStalledEchoProcessCostsOnlyItsPingAndOneGoneIsReapedAndSaidSo) {
    TResponder responder(Network->Host(), {"--delay", "300"});
    ASSERT_TRUE(responder.Ready());
    auto echo = MakeEcho(TSocketKind::EchoProcess);
    ASSERT_FALSE(echoProcesses_.empty());
    const pid_t process = echoProcesses_.back();
    echo->SetTimeout(1000);
    const auto timedPing = [&](int32_t expected) {
        const auto start = Clock::now();
        EXPECT_EQ(echo->Ping(), expected) << echo->ErrorString() << ": " << echo->ErrorDetail();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::fprintf(stderr, "Ping: %s after %lld ms (%s)\n", echo->ErrorString().c_str(),
                     static_cast<long long>(elapsed.count()), echo->ErrorDetail().c_str());
        return elapsed;
    };

    std::thread stopper([&] {
        if (responder.NextFields(2000)[""] == "request") kill(process, SIGSTOP);
    });
    const auto stalled = timedPing(0);
    stopper.join();
    EXPECT_EQ(echo->ErrorCode(), IcmpRequestTimedOut);
    EXPECT_THAT(echo->ErrorDetail(), ::testing::HasSubstr("the echo process (PID " + std::to_string(process) +
                                                          ") did not answer within 3000 ms: it is stopped"));
    EXPECT_GE(stalled, std::chrono::milliseconds(3000));
    EXPECT_LT(stalled, std::chrono::milliseconds(6000));

    timedPing(0);
    EXPECT_EQ(echo->ErrorCode(), IcmpRequestTimedOut);
    EXPECT_THAT(echo->ErrorDetail(), ::testing::HasSubstr("is stopped"));

    ASSERT_EQ(kill(process, SIGCONT), 0);
    timedPing(1);
    EXPECT_EQ(echo->ErrorCode(), IcmpSuccess);
    EXPECT_GE(echo->LastReply().RoundTripTime, 300u);

    ASSERT_EQ(kill(process, SIGKILL), 0);
    const std::string killed =
        "the echo process (PID " + std::to_string(process) + ") that held the raw ICMP socket was killed by signal 9";
    const auto gone = timedPing(0);
    EXPECT_EQ(echo->ErrorCode(), IcmpGeneralFailure);
    EXPECT_THAT(echo->ErrorDetail(), ::testing::HasSubstr(killed));
    EXPECT_LT(gone, std::chrono::milliseconds(1500));
    errno = 0;
    EXPECT_EQ(waitpid(process, nullptr, WNOHANG), -1) << "the echo process was left unreaped";
    EXPECT_EQ(errno, ECHILD);
    // A later Ping, as the program has it after giving up its capabilities (root here would open a
    // raw socket of its own), still tells the truth.
    EXPECT_EXIT(
        {
            cap_t none = cap_init();
            if (!none || cap_set_proc(none) != 0) std::_Exit(3);
            echo->Ping();
            std::fprintf(stderr, "later Ping: %s (%s)\n", echo->ErrorString().c_str(), echo->ErrorDetail().c_str());
            std::_Exit(echo->ErrorDetail().find("CAP_NET_RAW") == std::string::npos ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr("later Ping: General failure (" + killed));
}

TEST_F(TestNetworkTest, TimesOutAfterFourSecondsWhenTheHostStaysSilent) {
    auto echo = MakeEcho(TSocketKind::Datagram);
    TResponder responder(Network->Host(), {"--silent"});
    ASSERT_TRUE(responder.Ready());
    const auto start = Clock::now();
    EXPECT_EQ(echo->Ping(), 0);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(responder.NextFields(1000)[""], "request");
    EXPECT_EQ(echo->ErrorCode(), 11010u);
    EXPECT_EQ(echo->ErrorString(), "Request timed out");
    EXPECT_EQ(echo->LastReply().Status, 11010u);
    EXPECT_EQ(echo->LastReply().RoundTripTime, 0u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(4000));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4500));
}

}  // namespace

void PrintTo(TSocketKind kind, std::ostream* out) {
    *out << (kind == TSocketKind::Datagram ? "datagram socket"
             : kind == TSocketKind::Raw    ? "raw socket"
                                           : "echo process");
}

namespace {

// The same behaviours on an ICMP datagram socket and on a raw socket.
class SocketKindTest : public TestNetworkTest, public ::testing::WithParamInterface<TSocketKind> {};

constexpr uint32_t DelayMs = 50;
constexpr uint32_t ToleranceMs = 5;

// A round trip is at least the host's delay and at most the moment the host really answered,
// which a busy machine may make later than the delay, plus a little: reads the responder's
// "replied" line for that moment.
void ExpectRoundTripOfAnswer(uint32_t roundTripMs, TResponder& responder) {
    const auto answer = responder.NextFields(1000);
    ASSERT_EQ(answer.at(""), "replied");
    ASSERT_TRUE(answer.count("after_us"));
    EXPECT_GE(roundTripMs, DelayMs);
    EXPECT_LE(roundTripMs, std::stoul(answer.at("after_us")) / 1000 + ToleranceMs);
}

TEST_P(SocketKindTest, ReplyComesAfterTheHostsDelayWithOurOptionsOnTheWire) {
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(1000);
    TResponder responder(Network->Host(), {"--delay", std::to_string(DelayMs)});
    ASSERT_TRUE(responder.Ready());

    echo->SetTTL(200);
    ASSERT_EQ(echo->Ping(), 1) << echo->ErrorString();
    auto request = responder.NextFields(1000);
    EXPECT_EQ(request[""], "request");
    EXPECT_EQ(request["from"], TTestNetwork::ClientAddress);
    EXPECT_EQ(request["ttl"], "200");
    EXPECT_EQ(request["df"], "0");
    EXPECT_EQ(request["data"], Hex("Pinging from Quenta code written by R. Vomble           "));
    const TIcmpEchoReply& reply = echo->LastReply();
    EXPECT_EQ(echo->ErrorCode(), 0u);
    EXPECT_EQ(reply.Status, 0u);
    EXPECT_EQ(reply.Address, AddressOf(TTestNetwork::HostAddress));
    EXPECT_EQ(reply.DataSize, 56);
    EXPECT_EQ(reply.Ttl, 64);  // the responder's own time to live
    ExpectRoundTripOfAnswer(reply.RoundTripTime, responder);

    echo->SetTTL(0x105);
    echo->SetFlags(0x02);
    echo->SetSize(20);
    ASSERT_EQ(echo->Ping(), 1) << echo->ErrorString();
    request = responder.NextFields(1000);
    EXPECT_EQ(request["ttl"], "5");
    EXPECT_EQ(request["df"], "1");
    EXPECT_EQ(request["data"], Hex("Pinging from Quenta "));
    EXPECT_EQ(echo->LastReply().DataSize, 20);
}

TEST_P(SocketKindTest, DecoyRepliesAreIgnored) {
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(1000);
    TResponder responder(Network->Host(), {"--delay", std::to_string(DelayMs), "--decoy"});
    ASSERT_TRUE(responder.Ready());
    ASSERT_EQ(echo->Ping(), 1) << echo->ErrorString();
    EXPECT_EQ(echo->LastReply().Status, 0u);
    EXPECT_EQ(responder.NextFields(1000)[""], "request");
    ExpectRoundTripOfAnswer(echo->LastReply().RoundTripTime, responder);  // not the decoys sent at once
}

TEST_P(SocketKindTest, SilentHostTimesOut) {
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(300);
    TResponder responder(Network->Host(), {"--silent"});
    ASSERT_TRUE(responder.Ready());
    const auto start = Clock::now();
    EXPECT_EQ(echo->Ping(), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(echo->ErrorCode(), 11010u);
    EXPECT_EQ(echo->LastReply().Status, 11010u);
}

TEST_P(SocketKindTest, CancelFromAnotherThreadEndsTheWaitForASilentHost) {
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(60000);
    TResponder responder(Network->Host(), {"--silent"});
    ASSERT_TRUE(responder.Ready());
    const auto start = Clock::now();
    std::thread pinging([&] { EXPECT_EQ(echo->Ping(), 0); });
    EXPECT_EQ(responder.NextFields(5000)[""], "request") << "the echo is on its way before the cancel";
    echo->Cancel();
    pinging.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "the minute-long wait was cut short";
    EXPECT_EQ(echo->ErrorCode(), 11010u);
    const auto later = Clock::now();
    EXPECT_EQ(echo->Ping(), 0);
    EXPECT_LT(Clock::now() - later, std::chrono::seconds(30)) << "a Ping after the cancel ends at once too";
}

TEST_P(SocketKindTest, IcmpErrorsGiveTheirStatus) {
    const std::vector<std::pair<std::string, uint32_t>> table{
        {"3/0", 11002}, {"3/1", 11003}, {"3/2", 11004}, {"3/3", 11005}, {"11/0", 11013}, {"12/0", 11015},
    };
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(1000);
    for (const auto& [error, status] : table) {
        TResponder responder(Network->Host(), {"--error", error});
        ASSERT_TRUE(responder.Ready());
        EXPECT_EQ(echo->Ping(), 0) << error;
        EXPECT_EQ(echo->ErrorCode(), status) << error;
        EXPECT_EQ(echo->LastReply().Status, status) << error;
        EXPECT_EQ(echo->LastReply().Address, AddressOf(TTestNetwork::HostAddress)) << error;
    }
}

TEST_P(SocketKindTest, RepliesSentAheadOfTheRequestAreNotItsAnswer) {
    // Whoever saw one request answers the next ones before they are sent; the host itself is silent.
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(300);
    TResponder responder(Network->Host(), {"--silent", "--delay", "400", "--ahead", "16"});
    ASSERT_TRUE(responder.Ready());
    EXPECT_EQ(echo->Ping(), 0);
    EXPECT_EQ(responder.NextFields(1000)[""], "request");
    EXPECT_EQ(responder.NextLine(1000), "sent ahead");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // they land
    EXPECT_EQ(echo->Ping(), 0) << "round trip " << echo->LastReply().RoundTripTime << "ms";
    EXPECT_EQ(echo->ErrorCode(), 11010u);
    EXPECT_EQ(echo->LastReply().Status, 11010u);
}

TEST_P(SocketKindTest, AfterAFloodTheNextPingGetsItsAnswer) {
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(1000);
    TResponder responder(Network->Host(), {"--delay", std::to_string(DelayMs), "--flood", "2000"});
    ASSERT_TRUE(responder.Ready());
    echo->Ping();
    EXPECT_EQ(responder.NextFields(1000)[""], "request");
    EXPECT_EQ(responder.NextLine(5000), "flooded");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last of the flood lands

    ASSERT_EQ(echo->Ping(), 1) << echo->ErrorString();
    EXPECT_EQ(echo->LastReply().Status, 0u);
    EXPECT_EQ(echo->LastReply().DataSize, 56);
    EXPECT_GE(echo->LastReply().RoundTripTime, DelayMs);
    // The answer left the host as late as a busy machine let the responder wake.
    EXPECT_EQ(responder.NextFields(1000)[""], "replied");  // the first answer
    EXPECT_EQ(responder.NextFields(1000)[""], "request");
    const std::string answeredAfterUs = responder.NextFields(1000)["after_us"];
    ASSERT_FALSE(answeredAfterUs.empty());
    EXPECT_LE(echo->LastReply().RoundTripTime, std::stoul(answeredAfterUs) / 1000 + ToleranceMs);
}

// What a Ping takes for its answer, on either socket and through the echo process.
class AnswerTest : public TestNetworkTest, public ::testing::WithParamInterface<TSocketKind> {};

TEST_P(AnswerTest, RepliesStreamedForTheNextSequenceNumbersAreNotTheNextPingsAnswer) {
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(1000);
    auto host = std::make_unique<TResponder>(Network->Host(), std::vector<std::string>{});
    ASSERT_TRUE(host->Ready());
    ASSERT_EQ(echo->Ping(), 1) << echo->ErrorString() << " " << echo->ErrorDetail();
    auto request = host->NextFields(1000);
    ASSERT_EQ(request[""], "request");
    host.reset();  // from now on the host answers nothing

    // Whoever saw that request answers the next two sequence numbers with its identifier, a
    // thousand times a second, while the next Ping waits.
    test::TReplyForger::TPlan plan;
    plan.Identifiers = {static_cast<uint16_t>(std::stoul(request["id"]))};
    plan.FirstSequence = static_cast<uint16_t>(std::stoul(request["seq"]) + 1);
    plan.Sequences = 2;
    plan.Data = RequestData(static_cast<size_t>(echo->Size()));
    plan.PauseBetweenRounds = std::chrono::milliseconds(1);
    plan.MaxReplies = 10000;
    test::TReplyForger stream(Network->Host(), TTestNetwork::ClientAddress, plan);
    ASSERT_TRUE(stream.AwaitSent(10, std::chrono::seconds(5))) << "the stream is on its way";
    echo->SetTimeout(500);
    const int32_t replies = echo->Ping();
    const int64_t sent = stream.Stop();
    EXPECT_EQ(replies, 0) << "round trip " << echo->LastReply().RoundTripTime << "ms";
    EXPECT_EQ(echo->ErrorCode(), 11010u);
    EXPECT_EQ(echo->LastReply().Status, 11010u);
    std::fprintf(stderr, "%lld replies streamed; next Ping: %s\n", static_cast<long long>(sent),
                 replies ? (std::to_string(echo->LastReply().RoundTripTime) + "ms").c_str() : "Timeout");
}

INSTANTIATE_TEST_SUITE_P(BothSocketsAndTheEchoProcess, AnswerTest,
                         ::testing::Values(TSocketKind::Datagram, TSocketKind::Raw, TSocketKind::EchoProcess),
                         [](const auto& info) {
                             return info.param == TSocketKind::Datagram ? "Datagram"
                                    : info.param == TSocketKind::Raw    ? "Raw"
                                                                        : "EchoProcess";
                         });

// The identifier the kernel hands the next ICMP datagram socket bound without one: one more than a
// probe's, unless another program takes it first.
uint16_t ForeseenDatagramIdentifier() {
    TUniqueFd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    if (!probe || bind(probe.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(probe.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return static_cast<uint16_t>(ntohs(local.sin_port) + 1);
}

TEST_F(TestNetworkTest, RepliesForTheForeseenDatagramIdentifierAreNotTheFirstPingsAnswer) {
    ASSERT_TRUE(Network->SetSysctl(Network->Client(), "ping_group_range", "0 2147483647"));
    const uint16_t foreseen = ForeseenDatagramIdentifier();
    ASSERT_NE(foreseen, 0);
    // Replies for that identifier and the one after it over every sequence number, round after round,
    // from the silent host, before and during the first Ping's four seconds.
    test::TReplyForger::TPlan plan;
    plan.Identifiers = {foreseen, static_cast<uint16_t>(foreseen + 1)};
    plan.Sequences = 65536;
    plan.Data = RequestData(TDICMP::DefaultSize);
    plan.MaxReplies = 4 * 2 * 65536;
    plan.MaxTime = std::chrono::seconds(10);
    test::TReplyForger flood(Network->Host(), TTestNetwork::ClientAddress, plan);
    auto echo = MakeEcho(TSocketKind::Datagram);
    const auto start = Clock::now();
    const int32_t replies = echo->Ping();
    const auto waited = Clock::now() - start;
    const int64_t sent = flood.Stop();
    std::fprintf(stderr, "%lld forged replies in all; first Ping: %s after %lld ms\n", static_cast<long long>(sent),
                 replies ? (std::to_string(echo->LastReply().RoundTripTime) + "ms").c_str() : "Timeout",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    ASSERT_GT(sent, 0) << "the flood went out";
    EXPECT_EQ(replies, 0) << "round trip " << echo->LastReply().RoundTripTime << "ms";
    EXPECT_EQ(echo->ErrorCode(), 11010u);
}

// Takes the lowest identifiers, as many as this process may hold descriptors for (near a third of
// them all where it may hold 20,000), and pings the test host twenty times: a Ping that drew once
// would fail about one time in three. Says how many were answered, and how many went out with an
// identifier above those taken, as the host saw it.
void PingPastTakenIdentifiers(TResponder& responder) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) std::_Exit(3);
    files.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) std::_Exit(3);
    const uint32_t highestTaken = static_cast<uint32_t>(std::min<rlim_t>(files.rlim_max - 100, 0xFF00));
    std::vector<TUniqueFd> taken;
    for (uint32_t identifier = 1; identifier <= highestTaken; ++identifier) {
        TUniqueFd held(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(identifier));
        if (!held || bind(held.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) std::_Exit(4);
        taken.push_back(std::move(held));
    }
    TDICMP echo;
    echo.SetAddress(TTestNetwork::HostAddress);
    echo.SetTimeout(1000);
    int answered = 0;
    int untaken = 0;
    for (int i = 0; i < 20; ++i) {
        answered += echo.Ping();
        untaken += std::stoul(responder.NextFields(1000)["id"]) > highestTaken;
        responder.NextLine(1000);  // its "replied"
    }
    std::fprintf(stderr, "answered=%d untaken identifiers=%d", answered, untaken);
}

// Whether binding an ICMP datagram socket to an identifier another one holds fails, as it does on
// most kernels; some let both share it.
bool TakenIdentifiersAreRefused() {
    const auto bound = [](const TUniqueFd& fd) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(1);
        return fd && bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    };
    const TUniqueFd first(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    const TUniqueFd second(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    return bound(first) && !bound(second) && errno == EADDRINUSE;
}

TEST_F(TestNetworkTest, ADatagramPingDrawsAgainWhileItsIdentifierIsTaken) {
    TResponder responder(Network->Host(), {});
    ASSERT_TRUE(responder.Ready());
    ASSERT_TRUE(Network->SetSysctl(Network->Client(), "ping_group_range", "0 2147483647"));
    if (!TakenIdentifiersAreRefused())
        GTEST_SKIP() << "this kernel lets two ICMP datagram sockets bind the same identifier: none is ever taken";
    EXPECT_EXIT(
        {
            PingPastTakenIdentifiers(responder);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "answered=20 untaken identifiers=20");
}

// The clocks the echo reads, each moved by a step the test sets while an echo waits.
std::atomic<int64_t> gRealtimeStepNs{0};
std::atomic<int64_t> gMonotonicStepNs{0};

int SteppedClock(clockid_t clock, timespec* now) {
    const int result = clock_gettime(clock, now);
    const int64_t step = clock == CLOCK_MONOTONIC  ? gMonotonicStepNs.load()
                         : clock == CLOCK_REALTIME ? gRealtimeStepNs.load()
                                                   : 0;
    const int64_t ns = now->tv_sec * 1'000'000'000LL + now->tv_nsec + step;
    now->tv_sec = ns / 1'000'000'000LL;
    now->tv_nsec = ns % 1'000'000'000LL;
    return result;
}

struct TClockStep {
    const char* What;
    std::atomic<int64_t>* Clock;
    int64_t StepMs;
    std::optional<uint32_t> RoundTripFrom;  // the least round trip shown; nothing for no answer
};

TEST_P(SocketKindTest, AStepOfTheSystemClockDuringTheWaitLeavesTheRoundTrip) {
    const std::vector<TClockStep> table{
        {"system clock an hour ahead", &gRealtimeStepNs, 3'600'000, DelayMs},
        {"system clock an hour back", &gRealtimeStepNs, -3'600'000, DelayMs},
        {"a second more of steady time", &gMonotonicStepNs, 1000, DelayMs + 1000},
        {"steady time before the request", &gMonotonicStepNs, -1000, std::nullopt},
    };
    TResponder responder(Network->Host(), {"--delay", std::to_string(DelayMs)});
    ASSERT_TRUE(responder.Ready());
    for (const TClockStep& step : table) {
        gRealtimeStepNs = gMonotonicStepNs = 0;
        auto echo = MakeEcho(GetParam(), SteppedClock);
        echo->SetTimeout(1000);
        std::thread pinging([&] { echo->Ping(); });
        EXPECT_EQ(responder.NextFields(1000)[""], "request") << step.What;
        *step.Clock = step.StepMs * 1'000'000;  // the host answers DelayMs after the request came
        pinging.join();
        gRealtimeStepNs = gMonotonicStepNs = 0;
        responder.NextLine(1000);
        if (!step.RoundTripFrom) {
            EXPECT_EQ(echo->ErrorCode(), 11010u) << step.What << ": " << echo->LastReply().RoundTripTime << "ms";
            continue;
        }
        EXPECT_EQ(echo->ErrorCode(), 0u) << step.What;
        EXPECT_GE(echo->LastReply().RoundTripTime, *step.RoundTripFrom) << step.What;
        // After a step the time the reply was read stands, wake-up and all.
        EXPECT_LE(echo->LastReply().RoundTripTime, *step.RoundTripFrom + 100) << step.What;
    }
}

INSTANTIATE_TEST_SUITE_P(BothSockets, SocketKindTest, ::testing::Values(TSocketKind::Datagram, TSocketKind::Raw),
                         [](const auto& info) { return info.param == TSocketKind::Datagram ? "Datagram" : "Raw"; });

}  // namespace
}  // namespace zendrel
