// The echo platform on POSIX: at each Ping, the best way out the program may have, from the socket
// ladder; getaddrinfo for names.
#pragma once

#include <time.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "echo/CancelSignal.h"
#include "echo/EchoProcess.h"
#include "echo/EchoRelay.h"
#include "echo/IcmpExchange.h"
#include "echo/PosixPlatform.h"
#include "os/UniqueFd.h"

namespace zendrel {

class TPosixIcmp final : public TPosixPlatform {
public:
    enum class TSocketKind { None, Datagram, Raw, EchoProcess };

    // Climbs the ladder: an ICMP datagram socket, else the echo process start-up left holding the
    // raw socket (none when it started none), else a raw socket of our own. Lacking the right to any
    // does not stop the component, nor the clock around it: the first echo tries again and says
    // what is missing.
    explicit TPosixIcmp(TEchoProcess echoProcess = {}, TClockRead readClock = clock_gettime);
    ~TPosixIcmp() override;
    TPosixIcmp(const TPosixIcmp&) = delete;
    TPosixIcmp& operator=(const TPosixIcmp&) = delete;

    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override;
    void Cancel() override { RaiseCancelSignal(cancel_.get()); }

    // The rung the next echo goes through.
    TSocketKind SocketKind() const { return kind_; }

private:
    // Takes the best rung the program may have; none, with the reason, when it may have none.
    void Climb();
    void Take(TIcmpPlatform& path, TSocketKind kind);

    TClockRead readClock_;
    TUniqueFd cancel_;                      // raised once Cancel has run; every rung waits on it
    std::unique_ptr<TEchoRelay> relay_;     // the echo process, for whenever no datagram socket can be had
    std::string relayEnded_;                // how the echo process that this platform had ended
    std::unique_ptr<TIcmpPlatform> owned_;  // or a socket of our own
    TIcmpPlatform* path_ = nullptr;         // the one of them the next echo goes through
    TSocketKind kind_ = TSocketKind::None;
};

}  // namespace zendrel
