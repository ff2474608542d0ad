// A scriptable stand-in for the ICMP platform: fails where told, resolves what it is given, records each echo.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "echo/IcmpPlatform.h"

namespace zendrel::test {

// What the fake is told to do and what it saw; shared with the test so it outlives the component.
struct TFakeIcmpState {
    enum class TStep { None, Startup, IcmpLibrary, EntryPoints, Handle };

    struct TSentEcho {
        uint32_t Address;
        std::vector<uint8_t> Data;
        uint8_t Ttl;
        uint8_t Flags;
        uint32_t Timeout;
        size_t ReplySize;
        TIcmpEchoReply HeaderAtSend;  // the reply header as the component handed it over
    };

    // Script.
    TStep FailAt = TStep::None;
    std::string FailureReason;                   // told by FailureReason() after a failed step
    std::string EchoRefusal;                     // when set, every echo fails unsent with this reason
    std::map<std::string, THostEntry> Hosts;     // names that resolve; any other fails
    uint32_t LookupError = HostNotFound;
    uint32_t ReplyStatus = IcmpSuccess;
    uint32_t ReplyRoundTrip = 12;
    uint32_t ReplyCount = 1;
    bool Silent = false;  // SendEcho waits out its time-out unless cancelled

    // Shared with the thread that may run the echo.
    std::mutex Lock;
    std::condition_variable Woken;
    bool Cancelled = false;

    // Record.
    std::map<std::string, int> Lookups;  // by name
    std::vector<TSentEcho> Sent;
    std::vector<std::string> Calls;      // platform calls in order
    bool Started = false, LibraryLoaded = false, HandleOpen = false;

    bool AllReleased() const { return !Started && !LibraryLoaded && !HandleOpen; }
};

class TFakeIcmpPlatform final : public TIcmpPlatform {
public:
    explicit TFakeIcmpPlatform(std::shared_ptr<TFakeIcmpState> state) : FState(std::move(state)) {}

    bool Startup() override { return Acquire(TFakeIcmpState::TStep::Startup, "Startup", FState->Started); }
    void Cleanup() override { Release("Cleanup", FState->Started); }
    bool LoadIcmpLibrary() override
    {
        return Acquire(TFakeIcmpState::TStep::IcmpLibrary, "LoadIcmpLibrary", FState->LibraryLoaded);
    }
    void FreeIcmpLibrary() override { Release("FreeIcmpLibrary", FState->LibraryLoaded); }
    bool LoadEntryPoints() override
    {
        bool unused = false;
        return Acquire(TFakeIcmpState::TStep::EntryPoints, "LoadEntryPoints", unused);
    }
    bool OpenHandle() override { return Acquire(TFakeIcmpState::TStep::Handle, "OpenHandle", FState->HandleOpen); }
    void CloseHandle() override { Release("CloseHandle", FState->HandleOpen); }
    std::string FailureReason() const override { return FReason; }

    // Dotted quads only; enough for the tests.
    uint32_t InetAddr(const std::string& text) const override
    {
        unsigned a, b, c, d;
        char rest;
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 || b > 255 ||
            c > 255 || d > 255)
            return InvalidIpAddress;
        const uint8_t bytes[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
        uint32_t address;
        std::memcpy(&address, bytes, sizeof address);
        return address;
    }

    std::optional<THostEntry> GetHostByName(const std::string& name) override
    {
        FState->Calls.push_back("GetHostByName " + name);
        ++FState->Lookups[name];
        const auto host = FState->Hosts.find(name);
        if (host == FState->Hosts.end()) {
            FLastError = FState->LookupError;
            return std::nullopt;
        }
        FLastError = 0;
        return host->second;
    }

    std::string InetNtoa(uint32_t address) const override
    {
        uint8_t bytes[4];
        std::memcpy(bytes, &address, sizeof bytes);
        return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
               std::to_string(bytes[3]);
    }

    uint32_t LastError() const override { return FLastError; }

    // Answers with the scripted status and round trip, echoing the data as a real host would; or, told to
    // refuse, fails as a system that allows no ICMP.
    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override
    {
        FState->Calls.push_back("SendEcho");
        FReason = FState->EchoRefusal;
        if (!FReason.empty()) {
            TIcmpEchoReply header{};
            header.Status = IcmpGeneralFailure;
            std::memcpy(reply.data(), &header, sizeof header);
            FLastError = IcmpGeneralFailure;
            return 0;
        }
        TFakeIcmpState::TSentEcho sent{address, {request.begin(), request.end()}, options.Ttl, options.Flags,
                                       timeout, reply.size(), {}};
        std::memcpy(&sent.HeaderAtSend, reply.data(), sizeof sent.HeaderAtSend);
        FState->Sent.push_back(std::move(sent));

        TIcmpEchoReply header{};
        header.Address = address;
        header.Status = FState->ReplyStatus;
        header.RoundTripTime = FState->ReplyRoundTrip;
        header.Ttl = 57;
        if (FState->ReplyStatus == IcmpSuccess) {
            header.DataSize = static_cast<uint16_t>(request.size());
            std::memcpy(reply.data() + sizeof header, request.data(), request.size());
        }
        std::memcpy(reply.data(), &header, sizeof header);
        FLastError = FState->ReplyStatus;
        if (FState->Silent) {
            std::unique_lock lock(FState->Lock);
            FState->Woken.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return FState->Cancelled; });
            header.Status = FLastError = IcmpRequestTimedOut;
            std::memcpy(reply.data(), &header, sizeof header);
            return 0;
        }
        return FState->ReplyCount;
    }

    void Cancel() override
    {
        const std::lock_guard lock(FState->Lock);
        FState->Cancelled = true;
        FState->Woken.notify_all();
    }

private:
    bool Acquire(TFakeIcmpState::TStep step, const char* call, bool& held)
    {
        FState->Calls.push_back(call);
        if (FState->FailAt == step) {
            FReason = FState->FailureReason;
            return false;
        }
        held = true;
        return true;
    }

    void Release(const char* call, bool& held)
    {
        FState->Calls.push_back(call);
        held = false;
    }

    std::shared_ptr<TFakeIcmpState> FState;
    uint32_t FLastError = 0;
    std::string FReason;
};

}  // namespace zendrel::test
