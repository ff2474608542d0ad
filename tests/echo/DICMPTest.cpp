// The echo component on the fake platform: resolution, request data, what a Ping returns and its error texts.
#include "echo/DICMP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/echo/FakeIcmpPlatform.h"

namespace zendrel {
namespace {

using test::TFakeIcmpPlatform;
using test::TFakeIcmpState;

// Puts the first octet in the lowest byte, so Address(192, 0, 2, 7) gives 0x070200C0. Each octet
// is widened before its shift, because a uint8_t would otherwise be promoted to int and an octet
// of 128 or more would not fit when shifted by 24.
constexpr uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

// The test and the platform given to the component share State: a test sets hosts, replies and
// refusals through it, then reads back the lookups and requests the platform recorded.
class DICMPTest : public ::testing::Test {
protected:
    // The body can already use State although it is declared further down, since members are
    // initialized before it runs.
    DICMPTest() { State->Hosts["yamato"] = {"yamato.shards.example", Address(192, 0, 2, 7)}; }

    std::unique_ptr<TDICMP> MakeEcho() { return std::make_unique<TDICMP>(std::make_unique<TFakeIcmpPlatform>(State)); }

    std::shared_ptr<TFakeIcmpState> State = std::make_shared<TFakeIcmpState>();
};

// The values are read before any Ping, so error code 0 is also the state of a component that has
// done nothing yet.
TEST_F(DICMPTest, StartsWithTheDocumentedDefaults) {
    auto echo = MakeEcho();
    EXPECT_EQ(echo->Size(), 56);
    EXPECT_EQ(echo->Timeout(), 4000);
    EXPECT_EQ(echo->TTL(), 64);
    EXPECT_EQ(echo->Flags(), 0);
    EXPECT_EQ(echo->ErrorCode(), 0u);
}

TEST_F(DICMPTest, SameAddressIsLookedUpOnceAfterSuccess) {
    auto echo = MakeEcho();
    echo->SetAddress("yamato");
    EXPECT_EQ(echo->Ping(), 1);
    // Setting the same text again must not discard the resolved address: two Pings, but one
    // lookup.
    echo->SetAddress("yamato");
    EXPECT_EQ(echo->Ping(), 1);
    EXPECT_EQ(State->Lookups["yamato"], 1);
    EXPECT_EQ(echo->HostName(), "yamato.shards.example");
    EXPECT_EQ(echo->HostIP(), "192.0.2.7");
    // Index 1 is the second request, the one sent without a lookup of its own.
    EXPECT_EQ(State->Sent.at(1).Address, Address(192, 0, 2, 7));

    echo->SetAddress("Yamato");  // a different text, even if only by case
    echo->Ping();
    EXPECT_EQ(State->Lookups["Yamato"], 1);
}

TEST_F(DICMPTest, FailedLookupIsRetriedOnEveryPing) {
    auto echo = MakeEcho();
    echo->SetAddress("nonexistent.invalid");
    // SetAddress ran only once, so it is Ping itself that tries the lookup again; a failure is not
    // remembered as a success is.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(echo->Ping(), 0);
    EXPECT_EQ(State->Lookups["nonexistent.invalid"], 3);
    EXPECT_TRUE(State->Sent.empty());
}

TEST_F(DICMPTest, DottedAddressIsTakenAsItIs) {
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    EXPECT_EQ(echo->Ping(), 1);
    EXPECT_TRUE(State->Lookups.empty());
    EXPECT_EQ(echo->HostName(), "127.0.0.1");
    EXPECT_EQ(echo->HostIP(), "127.0.0.1");
    EXPECT_EQ(State->Sent.at(0).Address, Address(127, 0, 0, 1));
}

TEST_F(DICMPTest, FailedLookupIsABadDestinationThatSendsNothingAndKeepsTheLastReply) {
    auto echo = MakeEcho();
    echo->SetAddress("yamato");
    echo->Ping();
    // A copy, so that the second Ping cannot change what the reply is compared with.
    const TIcmpEchoReply before = echo->LastReply();

    // Drops the calls of the successful Ping, so the exact comparison below proves that no
    // SendEcho followed the failed lookup.
    State->Calls.clear();
    echo->SetAddress("nonexistent.invalid");
    EXPECT_EQ(echo->Ping(), 0);

    EXPECT_EQ(State->Calls, (std::vector<std::string>{"GetHostByName nonexistent.invalid"}));
    EXPECT_EQ(echo->ErrorCode(), 11018u);
    EXPECT_EQ(echo->ErrorString(), "Bad Destination");
    EXPECT_EQ(echo->ErrorDetail(), "");
    // Name and address stay those of the last host that resolved, not of the text set last.
    EXPECT_EQ(echo->HostName(), "yamato.shards.example");
    EXPECT_EQ(echo->HostIP(), "192.0.2.7");
    EXPECT_EQ(std::memcmp(&echo->LastReply(), &before, sizeof before), 0);
}

struct TRequestCase {
    int32_t Size;
    std::string Data;
};

// Adds the parameter to the existing fixture, so these cases use the same State and MakeEcho.
class DICMPRequestTest : public DICMPTest, public ::testing::WithParamInterface<TRequestCase> {};

TEST_P(DICMPRequestTest, RequestDataIsTheTextPaddedOrCutToSize) {
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    echo->SetSize(GetParam().Size);
    echo->Ping();
    const auto& sent = State->Sent.at(0);
    EXPECT_EQ(std::string(sent.Data.begin(), sent.Data.end()), GetParam().Data);
    // The reply buffer grows with the request: 48 bytes for size 20, and still 28 for size 0.
    EXPECT_EQ(sent.ReplySize, size_t(GetParam().Size) + 28);
}

// The full text has 45 characters: size 20 cuts it just after a space, 0 sends no data, 45 fits
// exactly and 56 adds 11 spaces.
INSTANTIATE_TEST_SUITE_P(Sizes, DICMPRequestTest,
                         ::testing::Values(TRequestCase{20, "Pinging from Quenta "}, TRequestCase{0, ""},
                                           TRequestCase{45, "Pinging from Quenta code written by R. Vomble"},
                                           TRequestCase{56,
                                                        "Pinging from Quenta code written by R. Vomble           "}));

TEST_F(DICMPTest, SendsTheLowBytesOfTtlAndFlagsAndTheTimeout) {
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    // Only the low byte goes out: 0x1C8 (456) is sent as 0xC8 (200), and the flags 0x302 as 0x02.
    // The timeout below is passed on whole.
    echo->SetTTL(0x1C8);
    echo->SetFlags(0x302);
    echo->SetTimeout(1500);
    echo->Ping();
    EXPECT_EQ(State->Sent.at(0).Ttl, 0xC8);
    EXPECT_EQ(State->Sent.at(0).Flags, 0x02);
    EXPECT_EQ(State->Sent.at(0).Timeout, 1500u);
}

TEST_F(DICMPTest, SizeBeyondWhatAnEchoCarriesIsABadRequest) {
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    // One step outside each end of the allowed range; neither size may reach the platform.
    for (int32_t size : {-1, TDICMP::MaxSize + 1}) {
        echo->SetSize(size);
        EXPECT_EQ(echo->Ping(), 0);
        EXPECT_EQ(echo->ErrorString(), "Bad request") << size;
    }
    EXPECT_TRUE(State->Sent.empty());
}

TEST_F(DICMPTest, ReplyHeaderIsZeroedBeforeEachEcho) {
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    echo->Ping();
    // By now LastReply holds the first reply, with round trip 12 and TTL 57; the second request
    // must start from a zeroed header all the same.
    echo->Ping();
    const TIcmpEchoReply zero{};
    for (const auto& sent : State->Sent) EXPECT_EQ(std::memcmp(&sent.HeaderAtSend, &zero, sizeof zero), 0);
    EXPECT_EQ(echo->LastReply().RoundTripTime, 12u);
    EXPECT_EQ(echo->LastReply().Ttl, 57);
}

TEST_F(DICMPTest, PingSendsOneEchoAndReturnsTheRepliesThePlatformCounted) {
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    for (const uint32_t count : {1u, 3u}) {
        State->ReplyCount = count;
        State->Calls.clear();
        // The result is the platform's count, not the number of echoes sent: with a count of 3,
        // Ping returns 3 after a single SendEcho.
        EXPECT_EQ(echo->Ping(), static_cast<int32_t>(count));
        EXPECT_EQ(State->Calls, (std::vector<std::string>{"SendEcho"}));
        EXPECT_EQ(echo->LastReply().RoundTripTime, 12u);
        EXPECT_EQ(echo->ErrorCode(), 0u);
    }
}

TEST_F(DICMPTest, LostEchoKeepsItsStatusInErrorCodeAndReply) {
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    State->ReplyStatus = IcmpRequestTimedOut;
    State->ReplyRoundTrip = 0;
    State->ReplyCount = 0;
    EXPECT_EQ(echo->Ping(), 0);
    EXPECT_EQ(echo->ErrorCode(), 11010u);
    // Unlike a failed lookup, an echo that was sent and lost does replace the last reply, although
    // Ping returns 0.
    EXPECT_EQ(echo->LastReply().Status, 11010u);
    EXPECT_EQ(echo->LastReply().RoundTripTime, 0u);
}

TEST_F(DICMPTest, AnEchoTheSystemRefusesFailsWithTheReasonWhichGoesWithTheNextPing) {
    struct TCase {
        const char* What;
        const char* Host;
        const char* Refusal;
        int32_t Replies;
        uint32_t Code;
        const char* Detail;
    };
    // The order of the rows matters, as one component runs them all: each row would show an error
    // code or detail left over from the row before. The third fails in the lookup and must not
    // keep the refusal's text.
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
        // An empty text lets the echo through.
        State->EchoRefusal = c.Refusal;
        echo->SetAddress(c.Host);
        EXPECT_EQ(echo->Ping(), c.Replies);
        EXPECT_EQ(echo->ErrorCode(), c.Code);
        EXPECT_EQ(echo->ErrorDetail(), c.Detail);
    }
}

// The text of the error code a Ping leaves, the platform's status passed through as it is.
std::string TextOf(TDICMP& echo, TFakeIcmpState& state, uint32_t code) {
    state.ReplyStatus = code;
    echo.Ping();
    // Confirms the code first, so that the text returned belongs to the code asked for.
    EXPECT_EQ(echo.ErrorCode(), code);
    return echo.ErrorString();
}

TEST_F(DICMPTest, ErrorStringGivesTheWordsTheUserSees) {
    // The outcomes a Ping's tooltip shows most: these words are the program's, fixed by its design.
    const std::pair<uint32_t, const char*> examples[] = {
        {IcmpSuccess, "No error"},
        {IcmpRequestTimedOut, "Request timed out"},
        {IcmpDestHostUnreachable, "Destination host unreachable"},
        {IcmpTtlExpiredTransit, "TTL expired in transit"},
        {IcmpBadDestination, "Bad Destination"},
        {IcmpGeneralFailure, "General failure"},
    };
    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    for (const auto& [code, text] : examples) EXPECT_EQ(TextOf(*echo, *State, code), text) << code;
}

TEST_F(DICMPTest, EveryStatusCodeHasATextOfItsOwnAndAnyOtherCodeIsNamedByNumber) {
    // The platform's status codes: its base (11000) plus 1 to 21, its general failure and its pending echo.
    std::vector<uint32_t> known;
    for (uint32_t code = 11001; code <= 11021; ++code) known.push_back(code);
    known.insert(known.end(), {11050, 11255});
    // Codes next to them and at the ends of the range, which the platform never gives.
    const uint32_t unknown[] = {1, 10999, 11000, 11022, 11049, 11051, 11254, 11256, 0xFFFFFFFF};

    auto echo = MakeEcho();
    echo->SetAddress("127.0.0.1");
    const std::string success = TextOf(*echo, *State, IcmpSuccess);
    // Starting with the success text means that no failure may read like a success either.
    std::set<std::string> texts{success};
    for (const uint32_t code : known) {
        const std::string text = TextOf(*echo, *State, code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_FALSE(text.starts_with("ICMP error")) << code << ": " << text;
        // insert reports false in second when the text is already in the set, which is how two
        // codes sharing a text are caught.
        EXPECT_TRUE(texts.insert(text).second) << code << " shares its text: " << text;
    }
    // The number is written as unsigned, so 0xFFFFFFFF must read "ICMP error #4294967295" and not
    // -1.
    for (const uint32_t code : unknown) EXPECT_EQ(TextOf(*echo, *State, code), "ICMP error #" + std::to_string(code));
}

}  // namespace
}  // namespace zendrel
