// Reading what an ICMP socket hands over: whether a message answers our echo request, and how.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zendrel {

// Status of an ICMP error message about our request, in the ICMP library's codes.
uint32_t StatusOfIcmpError(uint8_t type, uint8_t code);

// The Internet checksum; 0 over a message that carries a correct one.
uint16_t InternetChecksum(std::span<const uint8_t> bytes);

// An echo request ready to send: header with its checksum, then the data.
std::vector<uint8_t> EchoRequestPacket(uint16_t identifier, uint16_t sequence, std::span<const uint8_t> data);

// The request a message must answer. Identifier and sequence as they stand in the packet.
struct TProbe {
    bool Raw = false;      // a raw socket hands over the IP header too, and nothing is checked by the kernel
    uint32_t Address = 0;  // network byte order
    uint16_t Identifier = 0;
    uint16_t Sequence = 0;
    std::span<const uint8_t> Data;
};

// One message as the socket handed it over.
struct TIcmpMessage {
    std::span<const uint8_t> Bytes;
    uint32_t From = 0;  // sender, network byte order
    // For the datagram socket's error queue: the status the kernel gave, with the destination of the
    // request it is about; Bytes are then that request.
    std::optional<uint32_t> ErrorStatus;
    uint32_t ErrorTo = 0;
};

struct TReplyMatch {
    uint32_t Status = 0;
    uint8_t Flags = 0;  // IP header flags of a reply on a raw socket
};

// What the message says about the probe; nothing when it is not a reply to it nor an error about it.
// A reply counts only when it comes from the address probed and echoes the probe's data exactly.
std::optional<TReplyMatch> MatchReply(const TProbe& probe, const TIcmpMessage& message);

}  // namespace zendrel
