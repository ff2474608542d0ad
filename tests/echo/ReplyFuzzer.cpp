// Fuzzes the reading of what an ICMP socket hands over, on both socket kinds and the datagram
// socket's error queue: beyond crashes and undefined behaviour, a message taken as the answer must
// answer this request alone and echo its data.
//
// Input: 4 bytes that say how the message came, then the message as the socket handed it over.
//   [0] 0: the datagram socket, 1: the raw socket, 2: the datagram socket's error queue
//   [1] bit 0: it came from the address probed; bit 1: an error-queue message is about that address
//   [2], [3] type and code of the ICMP error the kernel reported, for the error queue
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "echo/IcmpPlatform.h"
#include "echo/IcmpReply.h"

namespace {

constexpr std::string_view Data = "0123456789abcdef";
constexpr size_t PrefixSize = 4;

void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "reply fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    using namespace zendrel;
    if (size < PrefixSize) return 0;
    const uint8_t mode = input[0] % 3;
    const uint32_t probed = inet_addr("10.200.0.2");
    const uint32_t other = inet_addr("10.200.0.9");

    TProbe probe;
    probe.Raw = mode == 1;
    probe.Address = probed;
    probe.Identifier = htons(0x1234);
    probe.Sequence = htons(7);
    probe.Data = {reinterpret_cast<const uint8_t*>(Data.data()), Data.size()};

    TIcmpMessage message;
    message.Bytes = {input + PrefixSize, size - PrefixSize};
    message.From = input[1] & 1 ? probed : other;
    if (mode == 2) {
        message.ErrorStatus = StatusOfIcmpError(input[2], input[3]);
        message.ErrorTo = input[1] & 2 ? probed : other;
    }

    const std::optional<TReplyMatch> match = MatchReply(probe, message);
    if (!match) return 0;

    // The same message cannot also answer a request with another sequence number or identifier.
    TProbe next = probe;
    next.Sequence = htons(8);
    Require(!MatchReply(next, message), "a message answers two sequence numbers");
    TProbe stranger = probe;
    stranger.Identifier = htons(0x4321);
    Require(!MatchReply(stranger, message), "a message answers two identifiers");

    if (mode == 2) {
        Require(match->Status == *message.ErrorStatus, "an error-queue status changed");
        Require(message.ErrorTo == probed, "an error about another host");
    } else if (match->Status == IcmpSuccess) {
        Require(message.From == probed, "a reply from another host");
        Require(message.Bytes.size() >= Data.size() &&
                    std::equal(Data.begin(), Data.end(), message.Bytes.end() - Data.size()),
                "a reply that does not echo the request's data");
        // Every other data fails.
        TProbe longer = probe;
        longer.Data = {reinterpret_cast<const uint8_t*>(Data.data()), Data.size() - 1};
        Require(!MatchReply(longer, message), "a reply echoes two data");
    } else {
        Require(match->Status != IcmpSuccess && match->Status != IcmpRequestTimedOut, "an error status of a reply");
    }
    return 0;
}
