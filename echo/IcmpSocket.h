// The rungs of the socket ladder: an ICMP datagram socket, open to permitted groups, and a raw
// ICMP socket, open to CAP_NET_RAW; and why a rung could not be had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/UniqueFd.h"

namespace zendrel {

// A number from the system's cryptographic random source; nothing, with errno set, when it gives none.
std::optional<uint16_t> RandomUint16();

// An ICMP datagram socket bound to a random identifier (its port, as it stands in the packet), ready
// to receive replies, errors about its requests and their arrival times; empty, with errno set, when
// none can be had.
TUniqueFd OpenDatagramSocket(uint16_t& identifier);
// A raw ICMP socket that lets in only replies and errors; empty, with errno set, when the program
// may not have one.
TUniqueFd OpenRawSocket();

// Why OpenDatagramSocket failed with this errno, naming the setting that decides when it is permission.
std::string NoDatagramSocketReason(int error);
// Why OpenRawSocket failed with this errno.
std::string NoRawSocketReason(int error);

}  // namespace zendrel
