// Reading what an ICMP socket hands over: IP header, echo reply or ICMP error, and whether it is ours.
#include "echo/IcmpReply.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "echo/IcmpPlatform.h"

namespace zendrel {

namespace {

constexpr uint8_t IcmpEchoReplyType = 0;
constexpr uint8_t IcmpEchoRequestType = 8;

// Laid out as the eight bytes stand on the wire. No field is byte-swapped, so Identifier and
// Sequence compare directly with the probe's.
struct TEchoHeader {
    uint8_t Type, Code;
    uint16_t Checksum;
    uint16_t Identifier;
    uint16_t Sequence;
};
constexpr size_t IcmpHeaderSize = sizeof(TEchoHeader);
static_assert(IcmpHeaderSize == 8);

// Copies the header out because the bytes may not be aligned for it. The caller must have checked
// that at least IcmpHeaderSize bytes are there.
TEchoHeader EchoHeaderOf(std::span<const uint8_t> icmp) {
    TEchoHeader header;
    std::memcpy(&header, icmp.data(), sizeof header);
    return header;
}

// The message after its IP header; nothing when the header does not fit.
std::optional<std::span<const uint8_t>> AfterIpHeader(std::span<const uint8_t> packet, iphdr& ip) {
    if (packet.size() < sizeof ip) return std::nullopt;
    std::memcpy(&ip, packet.data(), sizeof ip);
    // ihl counts 4-byte words: 5 means 20 bytes, 15 means 60. A length below 20 is malformed, and
    // one beyond the packet would put subspan out of range.
    const size_t headerLength = ip.ihl * 4u;
    if (headerLength < sizeof ip || packet.size() < headerLength) return std::nullopt;
    return packet.subspan(headerLength);
}

// Whether these bytes start with the probe's own request.
bool IsOurRequest(std::span<const uint8_t> echo, const TProbe& probe) {
    if (echo.size() < IcmpHeaderSize) return false;
    const TEchoHeader header = EchoHeaderOf(echo);
    return header.Type == IcmpEchoRequestType && header.Identifier == probe.Identifier &&
           header.Sequence == probe.Sequence;
}

}  // namespace

uint32_t StatusOfIcmpError(uint8_t type, uint8_t code) {
    switch (type) {
    case ICMP_DEST_UNREACH:
        // Codes 0 to 3 run parallel to the statuses: port unreachable, code 3, gives 11002 + 3 =
        // 11005.
        if (code <= ICMP_PORT_UNREACH) return IcmpDestNetUnreachable + code;
        return code == ICMP_FRAG_NEEDED ? IcmpPacketTooBig : IcmpGeneralFailure;
    case ICMP_TIME_EXCEEDED: return code == ICMP_EXC_TTL ? IcmpTtlExpiredTransit : 11014;
    case ICMP_PARAMETERPROB: return 11015;
    case ICMP_SOURCE_QUENCH: return 11016;
    default: return IcmpGeneralFailure;
    }
}

uint16_t InternetChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    // Pairs are read low byte first, so on a little-endian host the result can be copied into the
    // packet as it is. An odd last byte counts as if a zero followed it.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8);
    if (bytes.size() % 2) sum += bytes.back();
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // Folding repeats because adding the carry can carry again: 0x1FFFF becomes 0x10000, then 1.
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> EchoRequestPacket(uint16_t identifier, uint16_t sequence, std::span<const uint8_t> data) {
    std::vector<uint8_t> packet(IcmpHeaderSize + data.size());
    // The checksum field must be zero while the sum is taken; the result is written over it
    // afterwards.
    const TEchoHeader header{IcmpEchoRequestType, 0, 0, identifier, sequence};
    std::memcpy(packet.data(), &header, sizeof header);
    std::copy(data.begin(), data.end(), packet.begin() + IcmpHeaderSize);
    const uint16_t checksum = InternetChecksum(packet);
    std::memcpy(packet.data() + offsetof(TEchoHeader, Checksum), &checksum, sizeof checksum);
    return packet;
}

std::optional<TReplyMatch> MatchReply(const TProbe& probe, const TIcmpMessage& message) {
    // The datagram socket's error queue gives back the request it is about.
    if (message.ErrorStatus) {
        // Compares the request's destination, not From, which may be a router that reported the
        // error.
        if (message.ErrorTo == probe.Address && IsOurRequest(message.Bytes, probe))
            return TReplyMatch{*message.ErrorStatus, 0};
        return std::nullopt;
    }

    TReplyMatch match;
    std::span<const uint8_t> icmp = message.Bytes;
    if (probe.Raw) {
        iphdr ip;
        const auto payload = AfterIpHeader(icmp, ip);
        if (!payload) return std::nullopt;
        // Drops the 13-bit fragment offset and keeps the three flag bits: don't-fragment, 0x4000,
        // becomes 2, the value of IcmpFlagDontFragment.
        match.Flags = static_cast<uint8_t>(ntohs(ip.frag_off) >> 13);
        icmp = *payload;
    }
    if (icmp.size() < IcmpHeaderSize) return std::nullopt;

    const TEchoHeader header = EchoHeaderOf(icmp);
    if (header.Type == IcmpEchoReplyType) {
        // Summed with its own checksum field included, an undamaged message gives 0.
        const bool intact = !probe.Raw || InternetChecksum(icmp) == 0;
        const auto data = icmp.subspan(IcmpHeaderSize);
        if (intact && header.Code == 0 && header.Identifier == probe.Identifier && header.Sequence == probe.Sequence &&
            message.From == probe.Address && std::ranges::equal(data, probe.Data))
            return match;
        return std::nullopt;
    }

    // An ICMP error quotes the IP header and the first 8 bytes of the datagram it is about.
    iphdr quotedIp;
    // The quote starts after the error's own 8-byte header. With a 20-byte quoted IP header the
    // message needs at least 8 + 20 + 8 = 36 bytes to match.
    const auto quoted = AfterIpHeader(icmp.subspan(IcmpHeaderSize), quotedIp);
    if (!quoted || quotedIp.protocol != IPPROTO_ICMP || quotedIp.daddr != probe.Address ||
        !IsOurRequest(*quoted, probe))
        return std::nullopt;
    return TReplyMatch{StatusOfIcmpError(header.Type, header.Code), 0};
}

}  // namespace zendrel
