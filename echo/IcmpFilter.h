// What the kernel lets into an ICMP socket before the program reads anything.
#pragma once

#include <cstdint>

namespace zendrel {

// A raw socket sees every ICMP message the host receives: lets through only echo replies and the
// errors that can be about a request.
void AttachReplyTypeFilter(int fd);
// Lets in only echo replies with this identifier (as it stands in the packet) and ICMP errors that
// quote a request with it; a message too short to hold what is looked at stays out. Replaces the
// filter attached before.
void AttachIdentifierFilter(int fd, uint16_t identifier);

}  // namespace zendrel
