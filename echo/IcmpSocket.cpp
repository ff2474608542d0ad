// The rungs of the socket ladder: opening each kind of ICMP socket, and why one could not be had.
#include "echo/IcmpSocket.h"

#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>

#include "echo/IcmpFilter.h"

namespace zendrel {

namespace {

// Binds before giving up when every identifier drawn is taken; with 65,535 to draw from, only a
// system that holds nearly all of them sees this many taken in a row.
constexpr int BindAttempts = 64;

// Fills bytes from the system's cryptographic random source; false, with errno set, when it gives none.
bool FillRandom(std::span<uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t got = getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(got));
    }
    return true;
}

void SetOption(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

// Arrival times from the kernel, and the reply's TTL and TOS.
void SetReceiveOptions(int fd) {
    SetOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
    SetOption(fd, SOL_IP, IP_RECVTTL, 1);
    SetOption(fd, SOL_IP, IP_RECVTOS, 1);
}

std::string ReadFirstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string SpacedOut(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

}  // namespace

std::optional<uint16_t> RandomUint16() {
    uint16_t value;
    if (!FillRandom({reinterpret_cast<uint8_t*>(&value), sizeof value})) return std::nullopt;
    return value;
}

TUniqueFd OpenDatagramSocket(uint16_t& identifier) {
    // Open to the groups in net.ipv4.ping_group_range without privilege. The kernel then sets our
    // identifier (the socket's port) and checksum, and hands us only our replies. Drawn again while
    // the one drawn is taken; port 0 is not drawn: the kernel would hand out its next port, which
    // anyone can foresee.
    TUniqueFd datagram(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!datagram) return {};
    for (int attempt = 0; attempt < BindAttempts; ++attempt) {
        const std::optional<uint16_t> drawn = RandomUint16();
        if (!drawn) return {};
        if (*drawn == 0) continue;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = *drawn;
        if (bind(datagram.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            identifier = *drawn;
            SetOption(datagram.get(), SOL_IP, IP_RECVERR, 1);  // ICMP errors about our requests
            SetReceiveOptions(datagram.get());
            return datagram;
        }
        if (errno != EADDRINUSE) return {};
    }
    errno = EADDRINUSE;
    return {};
}

TUniqueFd OpenRawSocket() {
    TUniqueFd raw(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (raw) {
        AttachReplyTypeFilter(raw.get());
        SetReceiveOptions(raw.get());
    }
    return raw;
}

std::string NoDatagramSocketReason(int error) {
    if (error != EACCES) return std::string("no ICMP datagram socket (") + std::strerror(error) + ")";
    return "group " + std::to_string(getegid()) + " is outside net.ipv4.ping_group_range (\"" +
           SpacedOut(ReadFirstLine("/proc/sys/net/ipv4/ping_group_range")) + "\")";
}

std::string NoRawSocketReason(int error) {
    if (error != EPERM && error != EACCES) return std::string("no raw ICMP socket (") + std::strerror(error) + ")";
    return "the program lacks CAP_NET_RAW";
}

}  // namespace zendrel
