// The echo component: the order of its steps, its events and its error texts.
#include "echo/DICMP.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include "echo/WinIcmp.h"
#else
#include "echo/PosixIcmp.h"
#endif

namespace zendrel {

namespace {

constexpr std::string_view RequestText = "Pinging from Quenta code written by R. Vomble";

#ifdef _WIN32
using TSystemIcmp = TWinIcmp;
#else
using TSystemIcmp = TPosixIcmp;
#endif

}  // namespace

TDICMP::TAcquired::~TAcquired()
{
    for (auto release = FReleases.rbegin(); release != FReleases.rend(); ++release)
        (FPlatform.**release)();
}

TDICMP::TDICMP() : TDICMP(std::make_unique<TSystemIcmp>()) {}

TDICMP::TDICMP(std::unique_ptr<TIcmpPlatform> platform)
    : FPlatform(std::move(platform)), FAcquired(*FPlatform)
{
    Acquire(&TIcmpPlatform::Startup, &TIcmpPlatform::Cleanup, "Error initialising Winsock");
    Acquire(&TIcmpPlatform::LoadIcmpLibrary, &TIcmpPlatform::FreeIcmpLibrary, "Unable to register icmp.dll");
    Acquire(&TIcmpPlatform::LoadEntryPoints, nullptr, "Error loading dll functions");
    Acquire(&TIcmpPlatform::OpenHandle, &TIcmpPlatform::CloseHandle, "Unable to get ping handle");
}

TDICMP::~TDICMP() = default;

void TDICMP::Acquire(bool (TIcmpPlatform::*acquire)(), TAcquired::TRelease release, const char* failure)
{
    if (!((*FPlatform).*acquire)()) {
        std::string reason = FPlatform->FailureReason();
        throw TDICMPException(reason.empty() ? failure : failure + (": " + reason));
    }
    if (release)
        FAcquired.Add(release);
}

void TDICMP::SetAddress(const std::string& address)
{
    if (address == FAddress)
        return;
    FAddress = address;
    FResolved = false;
}

void TDICMP::Display(const std::string& msg)
{
    if (OnDisplay)
        OnDisplay(*this, msg);
}

void TDICMP::ResolveAddress()
{
    FResolvedAddress = FPlatform->InetAddr(FAddress);
    if (FResolvedAddress != InvalidIpAddress) {
        FHostName = FAddress;
    } else {
        std::optional<THostEntry> host = FPlatform->GetHostByName(FAddress);
        if (!host) {
            FErrorCode = FPlatform->LastError();
            Display("Unable to resolve " + FAddress);
            return;
        }
        FResolvedAddress = host->Address;
        FHostName = host->OfficialName;
    }
    FHostIP = FPlatform->InetNtoa(FResolvedAddress);
    FResolved = true;
}

int32_t TDICMP::Ping()
{
    FErrorCode = 0;
    FErrorDetail.clear();
    if (!FResolved)
        ResolveAddress();
    if (FResolvedAddress == InvalidIpAddress) {
        FErrorCode = IcmpBadDestination;
        Display("Invalid host address");
        return 0;
    }
    if (FSize < 0 || FSize > MaxSize) {
        FErrorCode = IcmpBadRequest;
        return 0;
    }

    // Owned buffers, so an event handler that throws cannot leak them.
    const size_t size = static_cast<size_t>(FSize);
    auto request = std::make_unique_for_overwrite<uint8_t[]>(size);
    auto reply = std::make_unique_for_overwrite<uint8_t[]>(size + sizeof(TIcmpEchoReply));
    FillRequestData({request.get(), size});
    std::memset(reply.get(), 0, sizeof(TIcmpEchoReply));

    if (OnEchoRequest)
        OnEchoRequest(*this);

    TIpOptionInformation options{};
    options.Ttl = static_cast<uint8_t>(FTTL);
    options.Flags = static_cast<uint8_t>(FFlags);
    const auto replies = static_cast<int32_t>(FPlatform->SendEcho(
        FResolvedAddress, {request.get(), size}, options, {reply.get(), size + sizeof(TIcmpEchoReply)},
        static_cast<uint32_t>(std::max(FTimeout, 0))));
    FErrorCode = FPlatform->LastError();
    if (FErrorCode != IcmpSuccess)
        FErrorDetail = FPlatform->FailureReason();
    std::memcpy(&FLastReply, reply.get(), sizeof(TIcmpEchoReply));

    if (OnEchoReply)
        OnEchoReply(*this, replies);
    return replies;
}

void TDICMP::FillRequestData(std::span<uint8_t> data)
{
    std::fill(data.begin(), data.end(), ' ');
    std::copy_n(RequestText.begin(), std::min(data.size(), RequestText.size()), data.begin());
}

std::string TDICMP::ErrorString() const
{
    switch (FErrorCode) {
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
    case 11020: return "Spec MTU change";
    case 11021: return "MTU change";
    case 11050: return "General failure";
    case 11255: return "Pending";
    default: return "ICMP error #" + std::to_string(FErrorCode);
    }
}

}  // namespace zendrel
