// What every echo platform on POSIX shares: name lookup, and the status a failed echo leaves.
#include "echo/PosixPlatform.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <memory>

namespace zendrel {

// Turns names and dotted text into IPv4 addresses and back, and records how a lookup or an echo
// ended. Addresses stay in network byte order throughout, so they pass between these methods
// unconverted. GetHostByName and Finish both write lastError_, so a caller must read it before the
// next of either.
uint32_t TPosixPlatform::InetAddr(const std::string& text) const { return inet_addr(text.c_str()); }

std::optional<THostEntry> TPosixPlatform::GetHostByName(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        // The socket library's numbering, so the codes read the same on every platform.
        switch (result) {
        case EAI_NONAME: lastError_ = HostNotFound; break;
        case EAI_AGAIN: lastError_ = TryAgain; break;
        case EAI_NODATA:
        case EAI_ADDRFAMILY: lastError_ = NoData; break;
        default: lastError_ = NoRecovery; break;
        }
        return std::nullopt;
    }
    // Frees the whole list on return, so the name and first address are copied out before then.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    THostEntry host;
    host.OfficialName = found->ai_canonname ? found->ai_canonname : name;
    host.Address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    lastError_ = 0;
    return host;
}

std::string TPosixPlatform::InetNtoa(uint32_t address) const {
    in_addr in{address};
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &in, text.data(), text.size());
    return text.data();
}

// On failure, reply must have room for a whole TIcmpEchoReply; on success it is not touched.
uint32_t TPosixPlatform::Finish(uint32_t status, std::span<uint8_t> reply) {
    if (status != IcmpSuccess) {
        TIcmpEchoReply header{};
        // Copied out and back, since the byte buffer need not be aligned for the record.
        std::memcpy(&header, reply.data(), sizeof header);
        header.Status = status;
        std::memcpy(reply.data(), &header, sizeof header);
    }
    lastError_ = status;
    return status == IcmpSuccess ? 1 : 0;
}

}  // namespace zendrel
