// Real ICMP: loopback, an unknown host, and a test host of our own behind a veth pair in private namespaces.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "echo/DICMP.h"
#include "echo/PosixIcmp.h"
#include "tests/echo/TestNetwork.h"

namespace zendrel {
namespace {

using test::TInNamespace;
using test::TResponder;
using test::TTestNetwork;
using TSocketKind = TPosixIcmp::TSocketKind;
using Clock = std::chrono::steady_clock;

// Two lower-case digits per byte, to match the data field the responder prints: "Pi" gives "5069".
// The loop variable is unsigned because a negative char would be widened with its sign and print
// as ff followed by more digits than the buffer holds.
std::string Hex(const std::string& text)
{
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char byte[3];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

// The result is in network byte order, so the addresses in replies are compared in that order too.
uint32_t AddressOf(const char* dotted)
{
    return inet_addr(dotted);
}

TEST(RealIcmpTest, LoopbackAnswersAtOnce)
{
    std::unique_ptr<TDICMP> echo;
    try {
        // The constructor throws when it gets no ICMP socket. That depends on the user running the
        // tests, so it skips the test instead of failing it.
        echo = std::make_unique<TDICMP>();
    } catch (const TDICMPException& e) {
        GTEST_SKIP() << "no ICMP socket for this user: " << e.what();
    }
    echo->SetAddress("127.0.0.1");
    echo->SetTimeout(1000);
    ASSERT_EQ(echo->Ping(), 1) << echo->ErrorString();
    EXPECT_EQ(echo->ErrorCode(), 0u);
    EXPECT_EQ(echo->LastReply().Status, 0u);
    EXPECT_EQ(echo->LastReply().Address, AddressOf("127.0.0.1"));
    EXPECT_EQ(echo->LastReply().DataSize, 56);
    EXPECT_LT(echo->LastReply().RoundTripTime, 50u);
    EXPECT_EQ(echo->HostName(), "127.0.0.1");
}

// One test network for the whole suite; every test skips when it cannot be built.
class TestNetworkTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, SocketKindTest's included. The namespace
    // names depend only on the process id, so one suite's network has to be down before the next
    // one comes up.
    static void SetUpTestSuite() { Network = TTestNetwork::Create(Why); }
    static void TearDownTestSuite() { Network.reset(); }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, which is why the tests use Network
        // without checking it.
        if (!Network)
            GTEST_SKIP() << "real ICMP tests skipped: " << Why;
    }

    // An echo component whose socket lives in the client namespace, of the kind asked for.
    std::unique_ptr<TDICMP> MakeEcho(TSocketKind kind)
    {
        const bool datagram = kind == TSocketKind::Datagram;
        // The range has to be set before the component is built, since its socket is opened then.
        // "0 2147483647" admits every group; "1 0" is empty, its low end being above its high end,
        // so no datagram socket can be had and the raw one is used.
        EXPECT_TRUE(Network->SetSysctl(Network->Client(), "ping_group_range", datagram ? "0 2147483647" : "1 0"));
        // A socket stays in the namespace it was opened in, so the echo keeps reaching the test
        // host after this object has put the thread back.
        TInNamespace inClient(Network->Client());
        EXPECT_TRUE(inClient.Entered());
        auto platform = std::make_unique<TPosixIcmp>();
        // Taken before the move empties the pointer; the component then owns the object, so the
        // reference holds while echo lives.
        TPosixIcmp& posix = *platform;
        auto echo = std::make_unique<TDICMP>(std::move(platform));
        EXPECT_EQ(posix.SocketKind(), kind);
        echo->SetAddress(TTestNetwork::HostAddress);
        return echo;
    }

    static std::unique_ptr<TTestNetwork> Network;
    static std::string Why;
};

std::unique_ptr<TTestNetwork> TestNetworkTest::Network;
std::string TestNetworkTest::Why;

TEST_F(TestNetworkTest, UnknownHostFailsAtTheLookup)
{
    auto echo = MakeEcho(TSocketKind::Datagram);
    std::vector<std::string> shown;
    echo->OnDisplay = [&](TDICMP&, const std::string& msg) { shown.push_back(msg); };
    echo->SetAddress("nonexistent.invalid");
    // The name is looked up during Ping on the calling thread, so this thread must be in the
    // namespace again; MakeEcho left it on return.
    TInNamespace isolated(Network->Client());  // the resolver can reach no name server from here
    EXPECT_EQ(echo->Ping(), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"Unable to resolve nonexistent.invalid", "Invalid host address"}));
    EXPECT_EQ(echo->ErrorCode(), 11018u);
}

TEST_F(TestNetworkTest, UnprivilegedUserIsToldWhyThereIsNoPingHandle)
{
    ASSERT_TRUE(Network->SetSysctl(Network->Client(), "ping_group_range", "1 0"));
    // The statement runs in a child process, so giving up root does not touch the other tests. The
    // group goes first, because without root it could no longer be changed. Exit code 3 means the
    // privileges could not be dropped, 1 that the constructor did not throw.
    EXPECT_EXIT(
        {
            TInNamespace inClient(Network->Client());
            if (setgid(65534) != 0 || setuid(65534) != 0)
                std::_Exit(3);
            try {
                TDICMP echo;
            } catch (const TDICMPException& e) {
                // The pattern is matched against what the child writes to stderr.
                std::fprintf(stderr, "%s\n", e.what());
                std::_Exit(0);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0),
        "Unable to get ping handle: no ICMP datagram socket \\(group 65534 is outside "
        "net.ipv4.ping_group_range.*no raw ICMP socket \\(the program lacks CAP_NET_RAW\\)");
}

TEST_F(TestNetworkTest, TimesOutAfterFourSecondsWhenTheHostStaysSilent)
{
    // No timeout is set, so this measures the component's default.
    auto echo = MakeEcho(TSocketKind::Datagram);
    TResponder responder(Network->Host(), {"--silent"});
    ASSERT_TRUE(responder.Ready());
    const auto start = Clock::now();
    EXPECT_EQ(echo->Ping(), 0);
    // Taken before the responder's line is read, as that read can itself wait up to a second.
    const auto elapsed = Clock::now() - start;
    // The request did arrive, so the timeout comes from the missing reply and not from a lost
    // echo.
    EXPECT_EQ(responder.NextFields(1000)[""], "request");
    EXPECT_EQ(echo->ErrorCode(), 11010u);
    EXPECT_EQ(echo->ErrorString(), "Request timed out");
    EXPECT_EQ(echo->LastReply().Status, 11010u);
    EXPECT_EQ(echo->LastReply().RoundTripTime, 0u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(4000));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4500));
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup in the namespace of the enum's class, so it
// must stand in zendrel itself, outside the unnamed namespace.
void PrintTo(TSocketKind kind, std::ostream* out)
{
    *out << (kind == TSocketKind::Datagram ? "datagram socket" : "raw socket");
}

namespace {

// The same behaviours on an ICMP datagram socket and on a raw socket.
class SocketKindTest : public TestNetworkTest, public ::testing::WithParamInterface<TSocketKind> {};

constexpr uint32_t DelayMs = 50;
constexpr uint32_t ToleranceMs = 5;

TEST_P(SocketKindTest, ReplyComesAfterTheHostsDelayWithOurOptionsOnTheWire)
{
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
    EXPECT_GE(reply.RoundTripTime, DelayMs);
    EXPECT_LE(reply.RoundTripTime, DelayMs + ToleranceMs);

    // Only the low byte reaches the wire: 0x105 is 261, and 261 - 256 = 5.
    echo->SetTTL(0x105);
    echo->SetFlags(0x02);
    // Cuts the 56-byte default text to its first 20 characters.
    echo->SetSize(20);
    ASSERT_EQ(echo->Ping(), 1) << echo->ErrorString();
    // Lines queue up in the order printed, so this one must be consumed before the second request
    // can be read.
    responder.NextFields(1000);  // the first answer
    request = responder.NextFields(1000);
    EXPECT_EQ(request["ttl"], "5");
    EXPECT_EQ(request["df"], "1");
    EXPECT_EQ(request["data"], Hex("Pinging from Quenta "));
    EXPECT_EQ(echo->LastReply().DataSize, 20);
}

TEST_P(SocketKindTest, DecoyRepliesAreIgnored)
{
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(1000);
    TResponder responder(Network->Host(), {"--delay", std::to_string(DelayMs), "--decoy"});
    ASSERT_TRUE(responder.Ready());
    ASSERT_EQ(echo->Ping(), 1) << echo->ErrorString();
    EXPECT_EQ(echo->LastReply().Status, 0u);
    EXPECT_GE(echo->LastReply().RoundTripTime, DelayMs);  // not the decoys sent at once
    EXPECT_LE(echo->LastReply().RoundTripTime, DelayMs + ToleranceMs);
}

TEST_P(SocketKindTest, SilentHostTimesOut)
{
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

TEST_P(SocketKindTest, CancelFromAnotherThreadEndsTheWaitForASilentHost)
{
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(60000);
    TResponder responder(Network->Host(), {"--silent"});
    ASSERT_TRUE(responder.Ready());
    const auto start = Clock::now();
    std::thread pinging([&] { EXPECT_EQ(echo->Ping(), 0); });
    // EXPECT and not ASSERT: returning here would destroy a thread not yet joined, which
    // terminates the program.
    EXPECT_EQ(responder.NextFields(5000)[""], "request") << "the echo is on its way before the cancel";
    echo->Cancel();
    // Ping writes the error code on the other thread, so it is read only after the join.
    pinging.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "the minute-long wait was cut short";
    EXPECT_EQ(echo->ErrorCode(), 11010u);
    const auto later = Clock::now();
    // The cancel is not used up by the Ping it ended.
    EXPECT_EQ(echo->Ping(), 0);
    EXPECT_LT(Clock::now() - later, std::chrono::seconds(30)) << "a Ping after the cancel ends at once too";
}

TEST_P(SocketKindTest, IcmpErrorsGiveTheirStatus)
{
    // ICMP type/code and the status expected for it. For the four type 3 rows the status is 11002
    // plus the code, so 3/3 gives 11005.
    const std::vector<std::pair<std::string, uint32_t>> table{
        {"3/0", 11002}, {"3/1", 11003}, {"3/2", 11004}, {"3/3", 11005}, {"11/0", 11013}, {"12/0", 11015},
    };
    auto echo = MakeEcho(GetParam());
    echo->SetTimeout(1000);
    for (const auto& [error, status] : table) {
        // A new responder each round; the last one is killed and reaped at the end of the loop
        // body, so two never answer the same request.
        TResponder responder(Network->Host(), {"--error", error});
        ASSERT_TRUE(responder.Ready());
        EXPECT_EQ(echo->Ping(), 0) << error;
        EXPECT_EQ(echo->ErrorCode(), status) << error;
        EXPECT_EQ(echo->LastReply().Status, status) << error;
        EXPECT_EQ(echo->LastReply().Address, AddressOf(TTestNetwork::HostAddress)) << error;
    }
}

// Test names may hold only letters, digits and underscores, so PrintTo's text with its space would
// not do.
INSTANTIATE_TEST_SUITE_P(BothSockets, SocketKindTest, ::testing::Values(TSocketKind::Datagram, TSocketKind::Raw),
                         [](const auto& info) { return info.param == TSocketKind::Datagram ? "Datagram" : "Raw"; });

}  // namespace
}  // namespace zendrel
