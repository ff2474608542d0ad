// The echo platform on POSIX: the socket ladder, climbed at each Ping, and what to do when no rung
// can be had.
#include "echo/PosixIcmp.h"

#include <cerrno>
#include <utility>

#include "echo/IcmpSocket.h"
#include "echo/SocketIcmp.h"

namespace zendrel {

namespace {

constexpr char AllowTheGroup[] = "allow the group: sudo sysctl net.ipv4.ping_group_range=\"0 2147483647\"";

// Why neither socket could be had, and, when it is a matter of permission, the one setting that
// allows it without giving the program any privilege.
std::string NoSocketReason(int datagramError, int rawError) {
    const std::string both = NoDatagramSocketReason(datagramError) + " and " + NoRawSocketReason(rawError);
    if (datagramError != EACCES) return "no ICMP socket: " + both;
    return "no permission to send ICMP: " + both + "; " + AllowTheGroup;
}

// Why no socket can be had once the echo process has ended: the raw socket went with it, and the
// program gave up the right to another at start.
std::string EchoProcessEndedReason(const std::string& howItEnded, int datagramError) {
    return howItEnded + "; start the program again to Ping through it" +
           (datagramError == EACCES ? std::string(", or ") + AllowTheGroup
                                    : " (" + NoDatagramSocketReason(datagramError) + ")");
}

}  // namespace

TPosixIcmp::TPosixIcmp(TEchoProcess echoProcess, TClockRead readClock)
    : readClock_(readClock), cancel_(MakeCancelSignal()) {
    if (echoProcess) relay_ = std::make_unique<TEchoRelay>(std::move(echoProcess), cancel_.get());
    Climb();
}

TPosixIcmp::~TPosixIcmp() = default;

void TPosixIcmp::Take(TIcmpPlatform& path, TSocketKind kind) {
    path_ = &path;
    kind_ = kind;
    failureReason_.clear();
}

void TPosixIcmp::Climb() {
    owned_.reset();
    path_ = nullptr;
    kind_ = TSocketKind::None;

    // Rung 1: an ICMP datagram socket, open to the groups in net.ipv4.ping_group_range without privilege.
    uint16_t identifier = 0;
    if (TUniqueFd datagram = OpenDatagramSocket(identifier); datagram) {
        owned_ = std::make_unique<TDatagramIcmp>(std::move(datagram), identifier, cancel_.get(), readClock_);
        Take(*owned_, TSocketKind::Datagram);
        return;
    }
    const int datagramError = errno;

    // Rung 2: the echo process started while the program held CAP_NET_RAW; it alone holds the raw
    // socket, so nothing loaded into this process can borrow it.
    if (relay_) {
        Take(*relay_, TSocketKind::EchoProcess);
        return;
    }

    // Rung 3: a raw ICMP socket of our own, for root.
    TUniqueFd raw = OpenRawSocket();
    if (!raw) {
        // Rung 4: none; say what would allow one, or that the echo process we had is gone.
        failureReason_ = relayEnded_.empty() ? NoSocketReason(datagramError, errno)
                                             : EchoProcessEndedReason(relayEnded_, datagramError);
        return;
    }
    owned_ = std::make_unique<TRawIcmp>(std::move(raw), cancel_.get(), readClock_);
    Take(*owned_, TSocketKind::Raw);
}

uint32_t TPosixIcmp::SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                              std::span<uint8_t> reply, uint32_t timeout) {
    failureReason_.clear();
    // A datagram socket's identifier is the port it was bound to, for good: each Ping binds a fresh
    // one. Without a rung yet, the right to send ICMP may have come since the last try.
    if (!path_ || kind_ == TSocketKind::Datagram) Climb();
    if (!path_) return Finish(IcmpGeneralFailure, reply);

    const uint32_t replies = path_->SendEcho(address, request, options, reply, timeout);
    lastError_ = path_->LastError();
    failureReason_ = path_->FailureReason();
    if (path_ == relay_.get() && relay_->Ended()) {
        // Reaped and said once; the Pings after it say why none can go out.
        relayEnded_ = relay_->FailureReason();
        relay_.reset();
        path_ = nullptr;
        kind_ = TSocketKind::None;
    }
    return replies;
}

}  // namespace zendrel
