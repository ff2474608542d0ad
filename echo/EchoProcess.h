// The echo process: the one process that holds the raw ICMP socket when the program needs one, and
// the fixed-size exchange by which the window's process asks it for one echo.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "echo/EchoOrder.h"
#include "echo/IcmpPlatform.h"
#include "echo/PosixIcmp.h"
#include "os/UniqueFd.h"

namespace zendrel {

// Forks the echo process around the raw socket and returns the channel to it; empty, with errno set,
// when it cannot start. The process first runs giveUpCapabilities (which returns what stood in the way,
// empty when nothing did), then answers every message with one result: an order within its limits
// and its rate with the echo, one at a time; anything else with status IcmpBadRequest, and an order
// beyond the rate with IcmpNoResources, sending nothing. It ends when the program's side of the
// channel is gone or the program ends. Call while the program has one thread.
TUniqueFd StartEchoProcess(TUniqueFd raw, std::string (*giveUpCapabilities)());

// Asks the echo process for one echo, as TIcmpPlatform::SendEcho does, and returns its status. A
// readable cancelled ends the wait. A channel that stops answering in time is closed. Only the
// component's own request data of up to MaxEchoOrderSize bytes goes out; other requests fail with
// IcmpBadRequest here.
uint32_t RelayEcho(TUniqueFd& channel, int cancelled, uint32_t address, std::span<const uint8_t> request,
                   const TIpOptionInformation& options, std::span<uint8_t> reply, uint32_t timeout);

}  // namespace zendrel
