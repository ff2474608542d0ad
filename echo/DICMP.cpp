// The echo component: the order of its steps and its error texts.
#include "echo/DICMP.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include "echo/WinIcmp.h"
#else
#include "echo/PosixIcmp.h"
#endif

namespace zendrel {

namespace {

#ifdef _WIN32
std::unique_ptr<TIcmpPlatform> SystemIcmp(std::shared_ptr<TEchoProcess>) { return std::make_unique<TWinIcmp>(); }
#else
// A null pointer stands for no echo process and becomes a default TEchoProcess with Pid -1.
// Otherwise the process is moved out of the shared object, so it goes to one component only.
std::unique_ptr<TIcmpPlatform> SystemIcmp(std::shared_ptr<TEchoProcess> echoProcess) {
    return std::make_unique<TPosixIcmp>(echoProcess ? std::move(*echoProcess) : TEchoProcess{});
}
#endif

}  // namespace

// The null pointer is typed because a bare nullptr would fit both the shared_ptr and the
// unique_ptr constructor.
TDICMP::TDICMP() : TDICMP(std::shared_ptr<TEchoProcess>()) {}

TDICMP::TDICMP(std::shared_ptr<TEchoProcess> echoProcess) : TDICMP(SystemIcmp(std::move(echoProcess))) {}

TDICMP::TDICMP(std::unique_ptr<TIcmpPlatform> platform) : platform_(std::move(platform)) {}

TDICMP::~TDICMP() = default;

// Setting the same address again keeps the resolved result, so repeated Pings to one host skip the
// lookup.
void TDICMP::SetAddress(const std::string& address) {
    if (address == address_) return;
    address_ = address;
    resolved_ = false;
}

// Tries the text as a numeric address first and asks for a host by name only when that fails. A
// failed lookup leaves resolved_ false, so the next Ping looks again.
void TDICMP::ResolveAddress() {
    resolvedAddress_ = platform_->InetAddr(address_);
    if (resolvedAddress_ != InvalidIpAddress) {
        hostName_ = address_;
    } else {
        std::optional<THostEntry> host = platform_->GetHostByName(address_);
        if (!host) {
            errorCode_ = platform_->LastError();
            return;
        }
        resolvedAddress_ = host->Address;
        hostName_ = host->OfficialName;
    }
    hostIP_ = platform_->InetNtoa(resolvedAddress_);
    resolved_ = true;
}

int32_t TDICMP::Ping() {
    errorCode_ = 0;
    errorDetail_.clear();
    if (!resolved_) ResolveAddress();
    if (resolvedAddress_ == InvalidIpAddress) {
        errorCode_ = IcmpBadDestination;
        return 0;
    }
    // Checked before the cast to size_t, where a negative size would turn into a huge one. Size 0
    // passes and sends no data.
    if (size_ < 0 || size_ > MaxSize) {
        errorCode_ = IcmpBadRequest;
        return 0;
    }

    // Owned buffers, so a platform that throws (out of memory, say) cannot leak them.
    const size_t size = static_cast<size_t>(size_);
    auto request = std::make_unique_for_overwrite<uint8_t[]>(size);
    auto reply = std::make_unique_for_overwrite<uint8_t[]>(size + sizeof(TIcmpEchoReply));
    FillRequestData({request.get(), size});
    // The buffers start uninitialised. Zeroing the header gives lastReply_ defined contents even
    // when the platform writes no reply.
    std::memset(reply.get(), 0, sizeof(TIcmpEchoReply));

    TIpOptionInformation options{};
    options.Ttl = static_cast<uint8_t>(ttl_);
    options.Flags = static_cast<uint8_t>(flags_);
    // A negative time-out counts as 0; cast directly, -1 would become 4294967295 ms, a wait of
    // some 49 days.
    const auto replies = static_cast<int32_t>(platform_->SendEcho(resolvedAddress_, {request.get(), size}, options,
                                                                  {reply.get(), size + sizeof(TIcmpEchoReply)},
                                                                  static_cast<uint32_t>(std::max(timeout_, 0))));
    // Read right after SendEcho, before another platform call can change it. After a success
    // errorDetail_ stays empty, as cleared at the start.
    errorCode_ = platform_->LastError();
    if (errorCode_ != IcmpSuccess) errorDetail_ = platform_->FailureReason();
    // Only the header is kept: the echoed data goes with the buffer when Ping returns.
    std::memcpy(&lastReply_, reply.get(), sizeof(TIcmpEchoReply));
    return replies;
}

std::string TDICMP::ErrorString() const {
    switch (errorCode_) {
    case 0: return "No error";
    case 11001: return "Buffer too small";
    case 11002: return "Destination network unreachable";
    case 11003: return "Destination host unreachable";
    case 11004: return "Destination protocol unreachable";
    case 11005: return "Destination port unreachable";
    case 11006: return "No resources";
    case 11007: return "Bad option";
    case 11008: return "Hardware error";
    case 11009: return "Packet too big";
    case 11010: return "Request timed out";
    case 11011: return "Bad request";
    case 11012: return "Bad route";
    case 11013: return "TTL expired in transit";
    case 11014: return "TTL expired in reassembly";
    case 11015: return "Parameter problem";
    case 11016: return "Source quench";
    case 11017: return "Option too big";
    case 11018: return "Bad Destination";
    case 11019: return "Address deleted";
    case 11020: return "Specified MTU change";
    case 11021: return "MTU change";
    case 11050: return "General failure";
    case 11255: return "Pending";
    // Codes outside the list keep their number, so 5 reads "ICMP error #5".
    default: return "ICMP error #" + std::to_string(errorCode_);
    }
}

}  // namespace zendrel
