// The echo component: sends one ICMP echo request to a host and keeps the reply.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "echo/IcmpPlatform.h"
#include "echo/RequestData.h"

namespace zendrel {

struct TEchoProcess;

// Holds its platform, and with it whatever the system's ICMP needs, for its whole life.
class TDICMP {
public:
    TDICMP();  // on the system's ICMP; throws TDICMPException when that cannot be had
    // On the system's ICMP, taking the echo process that start-up left holding the raw ICMP socket
    // (none on Windows, where the system's ICMP needs no privilege).
    explicit TDICMP(std::shared_ptr<TEchoProcess> echoProcess);
    explicit TDICMP(std::unique_ptr<TIcmpPlatform> platform);
    ~TDICMP();
    TDICMP(const TDICMP&) = delete;
    TDICMP& operator=(const TDICMP&) = delete;

    const std::string& Address() const { return address_; }
    void SetAddress(const std::string& address);
    int32_t Size() const { return size_; }
    void SetSize(int32_t size) { size_ = size; }
    int32_t Timeout() const { return timeout_; }
    void SetTimeout(int32_t timeout) { timeout_ = timeout; }
    int32_t TTL() const { return ttl_; }
    void SetTTL(int32_t ttl) { ttl_ = ttl; }
    int32_t Flags() const { return flags_; }
    void SetFlags(int32_t flags) { flags_ = flags; }
    uint32_t ErrorCode() const { return errorCode_; }
    std::string ErrorString() const;
    // What the platform told about the last Ping's failure beyond its code (such as a missing right to
    // send ICMP, and how to grant it); empty when it told nothing.
    const std::string& ErrorDetail() const { return errorDetail_; }
    const std::string& HostName() const { return hostName_; }
    const std::string& HostIP() const { return hostIP_; }
    const TIcmpEchoReply& LastReply() const { return lastReply_; }

    // Sends one echo to Address and returns the number of replies (0 when none came).
    int32_t Ping();
    // Ends a Ping's wait for its reply at once, from any thread; every later Ping ends at once too.
    void Cancel() { platform_->Cancel(); }

    // The Size a new component starts with, that of every Ping of the window.
    static constexpr int32_t DefaultSize = DefaultEchoSize;
    // The largest request Size an echo can carry; a larger or negative one fails with code 11011.
    static constexpr int32_t MaxSize = 65500;

private:
    void ResolveAddress();

    std::unique_ptr<TIcmpPlatform> platform_;
    TIcmpEchoReply lastReply_{};
    std::string address_;
    std::string hostName_;
    std::string hostIP_;
    uint32_t resolvedAddress_ = InvalidIpAddress;
    int32_t size_ = DefaultSize;
    int32_t timeout_ = 4000;
    int32_t ttl_ = 64;
    int32_t flags_ = 0;
    uint32_t errorCode_ = 0;
    std::string errorDetail_;
    bool resolved_ = false;
};

}  // namespace zendrel
