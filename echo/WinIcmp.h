// The echo platform on Windows: the system's icmp.dll, loaded at run time, and Windows Sockets 1.1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "echo/IcmpPlatform.h"

namespace zendrel {

class TWinIcmp final : public TIcmpPlatform {
public:
    // Starts Windows Sockets, loads icmp.dll and its entry points and opens an ICMP handle, in that order;
    // throws TDICMPException naming the step that failed and why, having released what came before it.
    TWinIcmp();
    ~TWinIcmp() override;  // closes the handle, frees the library and stops Windows Sockets, in that order
    TWinIcmp(const TWinIcmp&) = delete;
    TWinIcmp& operator=(const TWinIcmp&) = delete;

    std::string FailureReason() const override { return failureReason_; }

    uint32_t InetAddr(const std::string& text) const override;
    std::optional<THostEntry> GetHostByName(const std::string& name) override;
    std::string InetNtoa(uint32_t address) const override;
    uint32_t LastError() const override { return lastError_; }

    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override;
    // IcmpSendEcho cannot be interrupted: its wait ends within the time-out on its own, and a
    // program that is ending does not wait for it.
    void Cancel() override {}

private:
    // Windows Sockets, the loaded library, its entry points and the open handle; kept out of this header so
    // that its users need not see <windows.h>.
    struct TLibrary;
    std::unique_ptr<TLibrary> library_;
    uint32_t lastError_ = 0;
    std::string failureReason_;
};

}  // namespace zendrel
