// The echo component on the system's icmp.dll and Windows Sockets: loopback and an unknown host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "echo/DICMP.h"

namespace zendrel {
namespace {

// Drives a real TDICMP through Ping, once at loopback and once at a name that cannot resolve. The
// OnDisplay and OnEchoReply handlers capture locals by reference, so the tests can compare what
// the component announces with what Ping returns and what the getters hold afterwards.
TEST(WindowsEcho, LoopbackAnswersThroughIcmpDll) {
    TDICMP echo;
    std::vector<std::string> shown;
    // Starts at -1 so that a handler that never ran differs from one that reported 0 replies.
    int32_t repliesReported = -1;
    echo.OnDisplay = [&](TDICMP&, const std::string& msg) { shown.push_back(msg); };
    echo.OnEchoReply = [&](TDICMP&, int32_t replies) { repliesReported = replies; };
    echo.SetAddress("127.0.0.1");
    echo.SetTTL(200);
    const int32_t replies = echo.Ping();
    ASSERT_EQ(replies, 1) << echo.ErrorString();
    EXPECT_EQ(repliesReported, 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(echo.HostName(), "127.0.0.1");
    EXPECT_EQ(echo.HostIP(), "127.0.0.1");
    EXPECT_EQ(echo.LastReply().Status, 0u);
    // The address is in network byte order: bytes 7F 00 00 01 read as a little-endian number.
    EXPECT_EQ(echo.LastReply().Address, 0x0100007Fu);
    EXPECT_LT(echo.LastReply().RoundTripTime, 4000u);
    EXPECT_EQ(echo.LastReply().DataSize, 56u);
}

TEST(WindowsEcho, UnknownHostIsReportedAndNotProbed) {
    TDICMP echo;
    std::vector<std::string> shown;
    echo.OnDisplay = [&](TDICMP&, const std::string& msg) { shown.push_back(msg); };
    echo.SetAddress("no-such-host.invalid");
    EXPECT_EQ(echo.Ping(), 0);
    EXPECT_EQ(echo.ErrorCode(), 11018u);
    EXPECT_EQ(echo.ErrorString(), "Bad Destination");
    // The vector comparison also fixes the order of the two messages.
    EXPECT_EQ(shown, (std::vector<std::string>{"Unable to resolve no-such-host.invalid", "Invalid host address"}));
}

}  // namespace
}  // namespace zendrel
