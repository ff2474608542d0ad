// Start-up's one privileged step: hand the raw ICMP socket Ping needs to the echo process, then give up
// every capability.
#pragma once

#include <string>

#include "echo/EchoProcess.h"

namespace zendrel {

// Run as a user, a program may start with capabilities (CAP_NET_RAW from a file capability or an ambient
// set). Unless a datagram socket does without it, this opens the raw ICMP socket while the program holds
// CAP_NET_RAW and forks the echo process that alone keeps it (the program keeps only the channel to it,
// left in echoProcess for the echo component), and then clears the effective, permitted, inheritable
// and ambient sets, and the bounding set where the program may, for the rest of its life. Root stays as
// it is.
// Call first thing in main: while the program has one thread, and before anything that reads the
// environment to load code. Returns what stood in the way; empty when nothing did.
std::string DropCapabilities(TEchoProcess& echoProcess);

}  // namespace zendrel
