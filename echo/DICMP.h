// The echo component: sends one ICMP echo request to a host and keeps the reply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "echo/IcmpPlatform.h"

namespace zendrel {

class TDICMPException : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TDICMP;
using TDICMPDisplay = std::function<void(TDICMP& Sender, const std::string& Msg)>;
using TNotifyEvent = std::function<void(TDICMP& Sender)>;
using TDICMPReply = std::function<void(TDICMP& Sender, int32_t Error)>;

// Holds the platform's socket library, ICMP library and ICMP handle for its whole life.
class TDICMP {
public:
    TDICMP();  // on the system's ICMP
    explicit TDICMP(std::unique_ptr<TIcmpPlatform> platform);
    ~TDICMP();
    TDICMP(const TDICMP&) = delete;
    TDICMP& operator=(const TDICMP&) = delete;

    const std::string& Address() const { return FAddress; }
    void SetAddress(const std::string& address);
    int32_t Size() const { return FSize; }
    void SetSize(int32_t size) { FSize = size; }
    int32_t Timeout() const { return FTimeout; }
    void SetTimeout(int32_t timeout) { FTimeout = timeout; }
    int32_t TTL() const { return FTTL; }
    void SetTTL(int32_t ttl) { FTTL = ttl; }
    int32_t Flags() const { return FFlags; }
    void SetFlags(int32_t flags) { FFlags = flags; }
    uint32_t ErrorCode() const { return FErrorCode; }
    std::string ErrorString() const;
    // What the platform told about the last Ping's failure beyond its code (such as a missing right to
    // send ICMP, and how to grant it); empty when it told nothing.
    const std::string& ErrorDetail() const { return FErrorDetail; }
    const std::string& HostName() const { return FHostName; }
    const std::string& HostIP() const { return FHostIP; }
    const TIcmpEchoReply& LastReply() const { return FLastReply; }

    // Sends one echo to Address and returns the number of replies (0 when none came).
    int32_t Ping();
    // Ends a Ping's wait for its reply at once, from any thread; every later Ping ends at once too.
    void Cancel() { FPlatform->Cancel(); }

    TDICMPDisplay OnDisplay;
    TNotifyEvent OnEchoRequest;
    TDICMPReply OnEchoReply;

    // The largest request Size an echo can carry; a larger or negative one fails with code 11011.
    static constexpr int32_t MaxSize = 65500;
    // Fills an echo's request data: the component's text, then spaces.
    static void FillRequestData(std::span<uint8_t> data);

private:
    // What creation acquired from the platform; released last to first, also when creation fails part-way.
    class TAcquired {
    public:
        using TRelease = void (TIcmpPlatform::*)();
        explicit TAcquired(TIcmpPlatform& platform) : FPlatform(platform) {}
        ~TAcquired();
        TAcquired(const TAcquired&) = delete;
        TAcquired& operator=(const TAcquired&) = delete;
        void Add(TRelease release) { FReleases.push_back(release); }

    private:
        TIcmpPlatform& FPlatform;
        std::vector<TRelease> FReleases;
    };

    void Acquire(bool (TIcmpPlatform::*acquire)(), TAcquired::TRelease release, const char* failure);
    void ResolveAddress();
    void Display(const std::string& msg);

    std::unique_ptr<TIcmpPlatform> FPlatform;
    TAcquired FAcquired;
    TIcmpEchoReply FLastReply{};
    std::string FAddress;
    std::string FHostName;
    std::string FHostIP;
    uint32_t FResolvedAddress = InvalidIpAddress;
    int32_t FSize = 56;
    int32_t FTimeout = 4000;
    int32_t FTTL = 64;
    int32_t FFlags = 0;
    uint32_t FErrorCode = 0;
    std::string FErrorDetail;
    bool FResolved = false;
};

}  // namespace zendrel
