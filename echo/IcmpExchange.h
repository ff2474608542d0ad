// One echo on an ICMP socket of our own: empty the socket, send the probe, wait for its answer.
#pragma once

#include <time.h>

#include <cstdint>
#include <span>

#include "echo/IcmpPlatform.h"
#include "echo/IcmpReply.h"

namespace zendrel {

// Reads a clock as clock_gettime does. The round trip is measured on CLOCK_MONOTONIC; CLOCK_REALTIME
// serves only to check the kernel's arrival stamps.
using TClockRead = int (*)(clockid_t, timespec*);

// Sends the probe on socket (a datagram socket when !probe.Raw) and waits up to timeout ms for its
// answer, or until cancel (from MakeCancelSignal) is raised. Writes the answer's TIcmpEchoReply and,
// for a reply, the echoed data into reply (at least 28 bytes long) and returns its status; leaves
// reply as it was on any other status.
uint32_t ExchangeEcho(int socket, int cancel, TClockRead readClock, const TProbe& probe,
                      const TIpOptionInformation& options, std::span<uint8_t> reply, uint32_t timeout);

}  // namespace zendrel
