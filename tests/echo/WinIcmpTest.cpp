// The echo component on the system's icmp.dll and Windows Sockets: what creation acquires and destruction gives
// back, loopback, an unknown host, an ICMP error reply, and a system without icmp.dll.
#include <gtest/gtest.h>
// windows.h first: the other two are written on its types.
#include <windows.h>
#include <winsock.h>

#include <ipexport.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "echo/DICMP.h"
#include "echo/WinIcmp.h"

namespace zendrel {
namespace {

// The status codes the component names are the library's own.
static_assert(IcmpSuccess == IP_SUCCESS && IcmpDestNetUnreachable == IP_DEST_NET_UNREACHABLE &&
              IcmpDestHostUnreachable == IP_DEST_HOST_UNREACHABLE && IcmpPacketTooBig == IP_PACKET_TOO_BIG &&
              IcmpRequestTimedOut == IP_REQ_TIMED_OUT && IcmpBadRequest == IP_BAD_REQ &&
              IcmpNoResources == IP_NO_RESOURCES && IcmpTtlExpiredTransit == IP_TTL_EXPIRED_TRANSIT &&
              IcmpBadDestination == IP_BAD_DESTINATION && IcmpGeneralFailure == IP_GENERAL_FAILURE);

// Whether Windows Sockets is started in this process: a socket can be made only between WSAStartup and
// its last WSACleanup. Asking changes nothing.
bool SocketsStarted() {
    const SOCKET probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET) return WSAGetLastError() != WSANOTINITIALISED;
    closesocket(probe);
    return true;
}

bool IcmpLibraryLoaded() { return GetModuleHandleA("icmp.dll") != nullptr; }

// Set, with icmp.dll disabled, by the test run that checks a system without it.
bool IcmpDllDisabled() { return std::getenv("ZENDREL_NO_ICMP_DLL") != nullptr; }

TEST(WindowsEcho, CreationAcquiresSocketsLibraryAndHandleAndDestructionGivesThemBack) {
    if (IcmpDllDisabled()) GTEST_SKIP() << "icmp.dll is disabled in this run";
    ASSERT_FALSE(SocketsStarted());
    ASSERT_FALSE(IcmpLibraryLoaded());
    {
        TWinIcmp icmp;
        EXPECT_TRUE(SocketsStarted());
        EXPECT_TRUE(IcmpLibraryLoaded());
        EXPECT_EQ(icmp.FailureReason(), "");
    }
    EXPECT_FALSE(SocketsStarted());
    EXPECT_FALSE(IcmpLibraryLoaded());
    // Again, from nothing: what the first gave back can be had anew.
    {
        TWinIcmp again;
        EXPECT_TRUE(SocketsStarted());
    }
    EXPECT_FALSE(SocketsStarted());
}

TEST(WindowsEcho, LoopbackAnswersThroughIcmpDll) {
    if (IcmpDllDisabled()) GTEST_SKIP() << "icmp.dll is disabled in this run";
    TDICMP echo;
    echo.SetAddress("127.0.0.1");
    echo.SetTTL(200);
    const int32_t replies = echo.Ping();
    ASSERT_EQ(replies, 1) << echo.ErrorString();
    EXPECT_EQ(echo.ErrorCode(), 0u);
    EXPECT_EQ(echo.ErrorDetail(), "");
    EXPECT_EQ(echo.HostName(), "127.0.0.1");
    EXPECT_EQ(echo.HostIP(), "127.0.0.1");
    EXPECT_EQ(echo.LastReply().Status, 0u);
    EXPECT_EQ(echo.LastReply().Address, 0x0100007Fu);
    EXPECT_LT(echo.LastReply().RoundTripTime, 4000u);
    EXPECT_EQ(echo.LastReply().DataSize, 56u);
}

TEST(WindowsEcho, UnknownHostIsReportedAndNotProbed) {
    if (IcmpDllDisabled()) GTEST_SKIP() << "icmp.dll is disabled in this run";
    TDICMP echo;
    echo.SetAddress("no-such-host.invalid");
    EXPECT_EQ(echo.Ping(), 0);
    EXPECT_EQ(echo.ErrorCode(), 11018u);
    EXPECT_EQ(echo.ErrorString(), "Bad Destination");
    EXPECT_EQ(echo.HostIP(), "");
    EXPECT_EQ(echo.LastReply().Status, 0u);  // no echo went out
    EXPECT_EQ(echo.LastReply().Address, 0u);
}

// Set by test-under-wine.sh to an address that answers every echo with an ICMP "host unreachable".
const char* ErrorReplyHost() { return std::getenv("ZENDREL_ICMP_ERROR_HOST"); }

TEST(WindowsEchoErrorReply, ErrorCodeIsTheReplysStatusNotTheLastError) {
    if (!ErrorReplyHost()) GTEST_SKIP() << "run by test-under-wine.sh beside a host that answers with an ICMP error";
    TDICMP echo;
    echo.SetAddress(ErrorReplyHost());
    // icmp.dll counts the error as a reply and leaves the last error at 0.
    EXPECT_EQ(echo.Ping(), 1);
    EXPECT_EQ(echo.LastReply().Status, IcmpDestHostUnreachable);
    EXPECT_EQ(echo.ErrorCode(), IcmpDestHostUnreachable);
    EXPECT_EQ(echo.ErrorString(), "Destination host unreachable");
}

TEST(WindowsEchoWithoutIcmpDll, CreationFailsWithTheLibrarysMessageAndGivesSocketsBack) {
    if (!IcmpDllDisabled()) GTEST_SKIP() << "run with icmp.dll disabled and ZENDREL_NO_ICMP_DLL set";
    ASSERT_FALSE(SocketsStarted());
    try {
        TDICMP echo;
        FAIL() << "creation did not fail";
    } catch (const TDICMPException& e) {
        const std::string message = e.what();
        const std::string head = "Unable to register icmp.dll: ";
        EXPECT_EQ(message.substr(0, head.size()), head);
        EXPECT_GT(message.size(), head.size()) << "the system's reason is missing";
    }
    EXPECT_FALSE(SocketsStarted());
    EXPECT_FALSE(IcmpLibraryLoaded());
}

}  // namespace
}  // namespace zendrel
