// What every echo platform on POSIX shares: name lookup through getaddrinfo, and the last echo's
// status and reason.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "echo/IcmpPlatform.h"

namespace zendrel {

class TPosixPlatform : public TIcmpPlatform {
public:
    std::string FailureReason() const override { return failureReason_; }

    uint32_t InetAddr(const std::string& text) const override;
    std::optional<THostEntry> GetHostByName(const std::string& name) override;
    std::string InetNtoa(uint32_t address) const override;
    uint32_t LastError() const override { return lastError_; }

protected:
    // Ends a SendEcho with this status: a failure's status goes into the reply header, whose other
    // fields stay as the echo left them. Returns the number of replies.
    uint32_t Finish(uint32_t status, std::span<uint8_t> reply);

    uint32_t lastError_ = 0;
    std::string failureReason_;
};

}  // namespace zendrel
