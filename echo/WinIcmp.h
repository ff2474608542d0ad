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
    TWinIcmp();
    ~TWinIcmp() override;
    TWinIcmp(const TWinIcmp&) = delete;
    TWinIcmp& operator=(const TWinIcmp&) = delete;

    bool Startup() override;
    void Cleanup() override;
    bool LoadIcmpLibrary() override;
    void FreeIcmpLibrary() override;
    bool LoadEntryPoints() override;
    bool OpenHandle() override;
    void CloseHandle() override;
    std::string FailureReason() const override { return FFailureReason; }

    uint32_t InetAddr(const std::string& text) const override;
    std::optional<THostEntry> GetHostByName(const std::string& name) override;
    std::string InetNtoa(uint32_t address) const override;
    uint32_t LastError() const override { return FLastError; }

    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override;
    // IcmpSendEcho cannot be interrupted: its wait ends within the time-out on its own, and a
    // program that is ending does not wait for it.
    void Cancel() override {}

private:
    // The loaded library, its entry points and the open handle; kept out of this header so that
    // its users need not see <windows.h>.
    struct TLibrary;
    std::unique_ptr<TLibrary> FLibrary;
    bool FSocketsStarted = false;
    uint32_t FLastError = 0;
    std::string FFailureReason;
};

}  // namespace zendrel
