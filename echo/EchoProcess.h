// The echo process: the one process that holds the raw ICMP socket when the program needs one.
#pragma once

#include <sys/types.h>

#include <string>

#include "os/UniqueFd.h"

namespace zendrel {

// The echo process as it was started: the channel to it and its process ID. Start-up hands it to
// the window, which hands it to the echo component.
struct TEchoProcess {
    TUniqueFd Channel;
    pid_t Pid = -1;

    explicit operator bool() const { return static_cast<bool>(Channel); }
};

// Forks the echo process around the raw socket and returns the channel to it and its process ID; an
// empty channel, with errno set, when it cannot start. The process first runs giveUpCapabilities
// (which returns what stood in the way, empty when nothing did), then answers every message with one
// result: an order within its limits and its rate with the echo, one at a time; anything else with
// status IcmpBadRequest, and an order beyond the rate with IcmpNoResources, sending nothing. It ends
// when the program's side of the channel is gone or the program ends. Call while the program has one
// thread.
TEchoProcess StartEchoProcess(TUniqueFd raw, std::string (*giveUpCapabilities)());

}  // namespace zendrel
