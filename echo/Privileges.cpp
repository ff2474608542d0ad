// Start-up's one privileged step: hand the raw ICMP socket Ping needs to the echo process, then give up
// every capability.
#include "echo/Privileges.h"

#include <netinet/in.h>
#include <sys/capability.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "echo/EchoProcess.h"
#include "echo/IcmpSocket.h"
#include "os/UniqueFd.h"

namespace zendrel {

namespace {

struct TCapFree {
    void operator()(cap_t caps) const { cap_free(caps); }
};
using TCaps = std::unique_ptr<std::remove_pointer_t<cap_t>, TCapFree>;

bool Holds(cap_t caps, cap_value_t capability, cap_flag_t set) {
    cap_flag_value_t value = CAP_CLEAR;
    return cap_get_flag(caps, capability, set, &value) == 0 && value == CAP_SET;
}

bool DatagramSocketAllowed() {
    return static_cast<bool>(TUniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)));
}

std::string Failure(const char* what) {
    return std::string("cannot give up the program's capabilities (") + what + ": " + std::strerror(errno) + ")";
}

// Clears the effective, permitted, inheritable and ambient sets, and the bounding set where the
// process may, so that nothing it runs later can gain a capability from a file either.
std::string GiveUpCapabilities() {
    const TCaps held(cap_get_proc());
    const TCaps none(cap_init());
    if (!held || !none) return Failure("cap_get_proc");
    if (Holds(held.get(), CAP_SETPCAP, CAP_EFFECTIVE)) {
        for (cap_value_t capability = 0; capability < cap_max_bits(); ++capability)
            if (cap_drop_bound(capability) != 0) return Failure("cap_drop_bound");
    }
    if (CAP_AMBIENT_SUPPORTED() && cap_reset_ambient() != 0) return Failure("cap_reset_ambient");
    if (cap_set_proc(none.get()) != 0) return Failure("cap_set_proc");
    // The process stays undumpable, as the kernel made it at a privileged start: the same user cannot
    // attach to it.
    const TCaps left(cap_get_proc());
    if (!left || cap_compare(left.get(), none.get()) != 0)
        return "cannot give up the program's capabilities (some are still held)";
    return {};
}

}  // namespace

std::string DropCapabilities(TEchoProcess& echoProcess) {
    if (getuid() == 0 && geteuid() == 0) return {};
    const TCaps held(cap_get_proc());
    const TCaps none(cap_init());
    if (!held || !none) return Failure("cap_get_proc");
    if (cap_compare(held.get(), none.get()) == 0) return {};

    // What the rest of this step uses must be effective, also when the file grants it only as permitted.
    const bool needsRaw = Holds(held.get(), CAP_NET_RAW, CAP_PERMITTED) && !DatagramSocketAllowed();
    const bool mayDropBound = Holds(held.get(), CAP_SETPCAP, CAP_PERMITTED);
    const cap_value_t used[] = {CAP_NET_RAW, CAP_SETPCAP};
    if (cap_set_flag(held.get(), CAP_EFFECTIVE, 1, &used[0], needsRaw ? CAP_SET : CAP_CLEAR) != 0 ||
        cap_set_flag(held.get(), CAP_EFFECTIVE, 1, &used[1], mayDropBound ? CAP_SET : CAP_CLEAR) != 0 ||
        cap_set_proc(held.get()) != 0)
        return Failure("cap_set_proc");

    // The raw socket goes to the echo process alone, which gives up its capabilities as this one does.
    if (needsRaw) {
        if (TUniqueFd raw = OpenRawSocket(); raw) {
            echoProcess = StartEchoProcess(std::move(raw), GiveUpCapabilities);
            if (!echoProcess) return std::string("cannot start the echo process (") + std::strerror(errno) + ")";
        }
    }
    return GiveUpCapabilities();
}

}  // namespace zendrel
