// The echo component on the fake platform: creation, resolution, request data, events and error texts.
#include "echo/DICMP.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/echo/FakeIcmpPlatform.h"

namespace zendrel {
namespace {

using test::TFakeIcmpPlatform;
using test::TFakeIcmpState;
using TStep = TFakeIcmpState::TStep;

// The first octet goes into the lowest byte: Address(192, 0, 2, 7) is 0x070200C0. On a
// little-endian machine this equals what the fake's InetAddr builds by copying the four bytes in
// written order.
constexpr uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

// State is a member with an initialiser, so it exists before the constructor body fills Hosts. The
// fixture keeps its own reference, which lets a test read the record after the component is gone.
class DICMPTest : public ::testing::Test {
protected:
    DICMPTest() { State->Hosts["yamato"] = {"yamato.shards.example", Address(192, 0, 2, 7)}; }

    // Scripting that creation must see has to be set in State before this call. Later changes
    // still reach the component, because the platform shares State instead of copying it.
    std::unique_ptr<TDICMP> MakeEcho() { return std::make_unique<TDICMP>(std::make_unique<TFakeIcmpPlatform>(State)); }

    std::shared_ptr<TFakeIcmpState> State = std::make_shared<TFakeIcmpState>();
};

TEST_F(DICMPTest, StartsWithTheDocumentedDefaults)
{
    auto echo = MakeEcho();
    EXPECT_EQ(echo->Size(), 56);
    EXPECT_EQ(echo->Timeout(), 4000);
    EXPECT_EQ(echo->TTL(), 64);
    EXPECT_EQ(echo->Flags(), 0);
    EXPECT_EQ(echo->ErrorCode(), 0u);
}

struct TCreationFailure {
    TStep FailAt;
    const char* Message;
    // The whole expected log, in order. What was acquired before the failing step is undone last
    // first; the failing step itself gets no release, so a Handle failure lists no CloseHandle.
    std::vector<std::string> Calls;
};

class DICMPCreationTest : public DICMPTest, public ::testing::WithParamInterface<TCreationFailure> {};

TEST_P(DICMPCreationTest, FailsWithItsMessageAndReleasesWhatWasAcquired)
{
    State->FailAt = GetParam().FailAt;
    try {
        MakeEcho();
        // FAIL returns from the test at once, so the checks after the catch run only when an
        // exception was caught.
        FAIL() << "creation did not fail";
    } catch (const TDICMPException& e) {
        EXPECT_STREQ(e.what(), GetParam().Message);
    }
    // By now the exception has left MakeEcho and unwinding is complete, so the record must already
    // hold the releases. No destructor of a finished component takes part here.
    EXPECT_TRUE(State->AllReleased());
    EXPECT_EQ(State->Calls, GetParam().Calls);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, DICMPCreationTest,
    ::testing::Values(
        TCreationFailure{TStep::Startup, "Error initialising Winsock", {"Startup"}},
        TCreationFailure{TStep::IcmpLibrary, "Unable to register icmp.dll", {"Startup", "LoadIcmpLibrary", "Cleanup"}},
        TCreationFailure{TStep::EntryPoints,
                         "Error loading dll functions",
                         {"Startup", "LoadIcmpLibrary", "LoadEntryPoints", "FreeIcmpLibrary", "Cleanup"}},
        TCreationFailure{TStep::Handle,
                         "Unable to get ping handle",
                         {"Startup", "LoadIcmpLibrary", "LoadEntryPoints", "OpenHandle", "FreeIcmpLibrary", "Cleanup"}}));

TEST_F(DICMPTest, CreationFailureCarriesThePlatformsReason)
{
    State->FailAt = TStep::Handle;
    State->FailureReason = "no raw ICMP socket (the program lacks CAP_NET_RAW)";
    // EXPECT_THROW checks the exception's type but gives no access to the object. The inner catch
    // therefore compares the text and rethrows; without the throw the outer check would fail.
    EXPECT_THROW(
        {
            try {
                MakeEcho();
            } catch (const TDICMPException& e) {
                // The platform's reason follows the step's own message after a colon and a space.
                EXPECT_STREQ(e.what(), "Unable to get ping handle: no raw ICMP socket (the program lacks CAP_NET_RAW)");
                throw;
            }
        },
        TDICMPException);
}

TEST_F(DICMPTest, DestructionReleasesEverythingInReverseOrder)
{
    // The component is destroyed in this statement, while the fixture's State lives on to be read.
    // LoadEntryPoints has no counterpart among the releases.
    MakeEcho().reset();
    EXPECT_TRUE(State->AllReleased());
    EXPECT_EQ(State->Calls, (std::vector<std::string>{"Startup", "LoadIcmpLibrary", "LoadEntryPoints", "OpenHandle",
                                                      "CloseHandle", "FreeIcmpLibrary", "Cleanup"}));
}

TEST_F(DICMPTest, SameAddressIsLookedUpOnceAfterSuccess)
{
    auto echo = MakeEcho();
    echo->SetAddress("yamato");
    EXPECT_EQ(echo->Ping(), 1);
    echo->SetAddress("yamato");
    EXPECT_EQ(echo->Ping(), 1);
    // Setting the same text again must not discard the resolved address. Indexing the map yields 0
    // for a name never looked up, so a missing lookup fails the check instead of throwing.
    EXPECT_EQ(State->Lookups["yamato"], 1);
    EXPECT_EQ(echo->HostName(), "yamato.shards.example");
    EXPECT_EQ(echo->HostIP(), "192.0.2.7");
    // Index 1 is the second echo, the one sent without a new lookup, so this shows that the kept
    // address was really used.
    EXPECT_EQ(State->Sent.at(1).Address, Address(192, 0, 2, 7));

    echo->SetAddress("Yamato");  // a different text, even if only by case
    // Hosts is keyed by exact text and has no "Yamato", so this lookup fails. The result is
    // ignored because only the new lookup matters.
    echo->Ping();
    EXPECT_EQ(State->Lookups["Yamato"], 1);
}

TEST_F(DICMPTest, FailedLookupIsRetriedOnEveryPing)
{
    auto echo = MakeEcho();
    echo->SetAddress("nonexistent.invalid");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(echo->Ping(), 0);
    EXPECT_EQ(State->Lookups["nonexistent.invalid"], 3);
    // With no address resolved, Ping must return before SendEcho, which would have added an entry
    // here.
    EXPECT_TRUE(State->Sent.empty());
}

TEST_F(DICMPTest, DottedAddressIsTakenAsItIs)
{
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    EXPECT_EQ(echo->Ping(), 1);
    // InetAddr accepts the text, so GetHostByName is not needed. The map is tested with empty()
    // because indexing it would itself insert an entry.
    EXPECT_TRUE(State->Lookups.empty());
    EXPECT_EQ(echo->HostName(), "127.0.0.1");
    EXPECT_EQ(echo->HostIP(), "127.0.0.1");
    EXPECT_EQ(State->Sent.at(0).Address, Address(127, 0, 0, 1));
}

TEST_F(DICMPTest, FailedLookupReportsTwoMessagesAndKeepsTheLastReply)
{
    auto echo = MakeEcho();
    echo->SetAddress("yamato");
    echo->Ping();
    // A copy is needed: LastReply gives access to the component's own header, so a reference would
    // compare equal to itself at the end.
    const TIcmpEchoReply before = echo->LastReply();

    std::vector<std::pair<std::string, uint32_t>> shown;  // message, ErrorCode at that moment
    echo->OnDisplay = [&](TDICMP& sender, const std::string& msg) {
        EXPECT_EQ(&sender, echo.get());
        // The code is taken inside the handler because it changes between the two messages: first
        // the resolver's HostNotFound, then IcmpBadDestination, which is what remains after Ping.
        shown.emplace_back(msg, sender.ErrorCode());
    };
    echo->SetAddress("nonexistent.invalid");
    EXPECT_EQ(echo->Ping(), 0);

    const std::vector<std::pair<std::string, uint32_t>> expected{
        {"Unable to resolve nonexistent.invalid", HostNotFound}, {"Invalid host address", IcmpBadDestination}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(echo->ErrorCode(), 11018u);
    EXPECT_EQ(echo->ErrorString(), "Bad Destination");
    // The name, IP and reply still describe the last host that resolved, not the address now set.
    EXPECT_EQ(echo->HostName(), "yamato.shards.example");
    EXPECT_EQ(echo->HostIP(), "192.0.2.7");
    EXPECT_EQ(std::memcmp(&echo->LastReply(), &before, sizeof before), 0);
}

struct TRequestCase {
    int32_t Size;
    std::string Data;
};

class DICMPRequestTest : public DICMPTest, public ::testing::WithParamInterface<TRequestCase> {};

TEST_P(DICMPRequestTest, RequestDataIsTheTextPaddedOrCutToSize)
{
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    echo->SetSize(GetParam().Size);
    echo->Ping();
    const auto& sent = State->Sent.at(0);
    // Building the string from iterators keeps its full length, so stray zero bytes or a wrong
    // size would show. Size 0 still has to send an echo, or at(0) would throw.
    EXPECT_EQ(std::string(sent.Data.begin(), sent.Data.end()), GetParam().Data);
    // The reply buffer grows with the request: size 20 gives 48 and size 0 gives 28.
    EXPECT_EQ(sent.ReplySize, size_t(GetParam().Size) + 28);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DICMPRequestTest,
    ::testing::Values(TRequestCase{20, "Pinging from Quenta "}, TRequestCase{0, ""},
                      TRequestCase{45, "Pinging from Quenta code written by R. Vomble"},
                      TRequestCase{56, "Pinging from Quenta code written by R. Vomble           "}));

TEST_F(DICMPTest, SendsTheLowBytesOfTtlAndFlagsAndTheTimeout)
{
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    // Both values exceed one byte, so the cut is visible: 0x1C8 (456) leaves 0xC8 (200), and 0x302
    // leaves 0x02.
    echo->SetTTL(0x1C8);
    echo->SetFlags(0x302);
    echo->SetTimeout(1500);
    echo->Ping();
    EXPECT_EQ(State->Sent.at(0).Ttl, 0xC8);
    EXPECT_EQ(State->Sent.at(0).Flags, 0x02);
    EXPECT_EQ(State->Sent.at(0).Timeout, 1500u);
}

TEST_F(DICMPTest, SizeBeyondWhatAnEchoCarriesIsABadRequest)
{
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    // The nearest values outside each end of the range. The size is accepted by the setter and
    // refused only by Ping.
    for (int32_t size : {-1, TDICMP::MaxSize + 1}) {
        echo->SetSize(size);
        EXPECT_EQ(echo->Ping(), 0);
        EXPECT_EQ(echo->ErrorString(), "Bad request") << size;
    }
    EXPECT_TRUE(State->Sent.empty());
}

TEST_F(DICMPTest, ReplyHeaderIsZeroedBeforeEachEcho)
{
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    echo->Ping();
    echo->Ping();
    const TIcmpEchoReply zero{};
    // The first echo leaves an address, a round trip of 12 and a TTL of 57 in the header. The
    // second entry would show them if Ping did not clear the header before sending.
    for (const auto& sent : State->Sent)
        EXPECT_EQ(std::memcmp(&sent.HeaderAtSend, &zero, sizeof zero), 0);
    EXPECT_EQ(echo->LastReply().RoundTripTime, 12u);
    EXPECT_EQ(echo->LastReply().Ttl, 57);
}

TEST_F(DICMPTest, EventsComeInOrderWithTheirArguments)
{
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    State->ReplyCount = 3;
    // The handlers write into the same list as the fake's SendEcho, which makes the order between
    // events and the echo itself comparable.
    std::vector<std::string>& calls = State->Calls;
    echo->OnEchoRequest = [&](TDICMP& sender) {
        EXPECT_EQ(&sender, echo.get());
        calls.push_back("OnEchoRequest");
    };
    // Despite its name, the argument carries the number of replies SendEcho returned, here 3, the
    // same value Ping returns.
    echo->OnEchoReply = [&](TDICMP& sender, int32_t error) {
        EXPECT_EQ(&sender, echo.get());
        EXPECT_EQ(sender.LastReply().RoundTripTime, 12u);
        calls.push_back("OnEchoReply " + std::to_string(error));
    };
    // Any message would add an entry, so the comparison also requires that a successful ping
    // displays nothing.
    echo->OnDisplay = [&](TDICMP&, const std::string& msg) { calls.push_back("OnDisplay " + msg); };
    calls.clear();

    EXPECT_EQ(echo->Ping(), 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"OnEchoRequest", "SendEcho", "OnEchoReply 3"}));
}

TEST_F(DICMPTest, LostEchoKeepsItsStatusInErrorCodeAndReply)
{
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    State->ReplyStatus = IcmpRequestTimedOut;
    State->ReplyRoundTrip = 0;
    State->ReplyCount = 0;
    // The start value differs from the expected 0, so a handler that never ran is noticed.
    int32_t reported = -1;
    echo->OnEchoReply = [&](TDICMP&, int32_t error) { reported = error; };
    EXPECT_EQ(echo->Ping(), 0);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(echo->ErrorCode(), 11010u);
    EXPECT_EQ(echo->LastReply().Status, 11010u);
    EXPECT_EQ(echo->LastReply().RoundTripTime, 0u);
}

TEST_F(DICMPTest, AnEchoTheSystemRefusesFailsWithTheReasonWhichGoesWithTheNextPing)
{
    struct TCase {
        const char* What;
        const char* Host;
        const char* Refusal;
        int32_t Replies;
        uint32_t Code;
        const char* Detail;
    };
    // The rows run in order on one component, and each checks that nothing of the row before is
    // left. The fake renews its reason only in SendEcho, so after the failed lookup it still holds
    // the old refusal, which must not appear in ErrorDetail.
    const TCase cases[] = {
        {"allowed", "yamato", "", 1, IcmpSuccess, ""},
        {"refused", "yamato", "no permission to send ICMP", 0, IcmpGeneralFailure, "no permission to send ICMP"},
        {"unknown host after a refusal", "nonexistent.invalid", "", 0, IcmpBadDestination, ""},
        {"refused again", "yamato", "no ICMP socket", 0, IcmpGeneralFailure, "no ICMP socket"},
        {"allowed again", "yamato", "", 1, IcmpSuccess, ""},
    };
    auto echo = MakeEcho();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        State->EchoRefusal = c.Refusal;
        echo->SetAddress(c.Host);
        EXPECT_EQ(echo->Ping(), c.Replies);
        EXPECT_EQ(echo->ErrorCode(), c.Code);
        EXPECT_EQ(echo->ErrorDetail(), c.Detail);
    }
}

TEST_F(DICMPTest, ErrorStringNamesEveryCode)
{
    // Codes without a name fall back to their number, including 11022 and 11100, which lie between
    // named ones. The last row shows the number is printed unsigned, not as -1.
    const std::vector<std::pair<uint32_t, std::string>> table{
        {0, "No error"},
        {11001, "Buffer too small"},
        {11002, "Destination network unreachable"},
        {11003, "Destination host unreachable"},
        {11004, "Destination protocol unreachable"},
        {11005, "Destination port unreachable"},
        {11006, "No resources"},
        {11007, "Bad option"},
        {11008, "Hardware error"},
        {11009, "Packet too big"},
        {11010, "Request timed out"},
        {11011, "Bad request"},
        {11012, "Bad route"},
        {11013, "TTL expired in transit"},
        {11014, "TTL expired in reassembly"},
        {11015, "Parameter problem"},
        {11016, "Source quench"},
        {11017, "Option too big"},
        {11018, "Bad Destination"},
        {11019, "Address deleted"},
        {11020, "Spec MTU change"},
        {11021, "MTU change"},
        {11050, "General failure"},
        {11255, "Pending"},
        {11100, "ICMP error #11100"},
        {11022, "ICMP error #11022"},
        {1, "ICMP error #1"},
        {0xFFFFFFFF, "ICMP error #4294967295"},
    };
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    for (const auto& [code, text] : table) {
        State->ReplyStatus = code;  // the component takes the platform's last error after the echo
        // The return value is ignored: the fake still reports one reply whatever the status, and
        // only the code matters here.
        echo->Ping();
        EXPECT_EQ(echo->ErrorCode(), code);
        EXPECT_EQ(echo->ErrorString(), text) << code;
    }
}

}  // namespace
}  // namespace zendrel
