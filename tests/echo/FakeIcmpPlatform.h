// A scriptable stand-in for the ICMP platform: resolves what it is given, fails where told, records each lookup
// and echo.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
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
    std::string EchoRefusal;                      // when set, every echo fails unsent with this reason
    uint32_t RefusalStatus = IcmpGeneralFailure;  // and this status
    std::map<std::string, THostEntry> Hosts;      // names that resolve; any other fails
    uint32_t LookupError = HostNotFound;
    uint32_t ReplyStatus = IcmpSuccess;
    uint32_t ReplyRoundTrip = 12;
    uint32_t ReplyCount = 1;
    bool Silent = false;  // SendEcho waits out its time-out unless cancelled
    // Runs as an echo goes out, with the component's buffers in hand: a test's look at that moment, or a
    // throw, as a platform out of memory would.
    std::function<void()> DuringEcho;

    // Shared with the thread that may run the echo.
    std::mutex Lock;
    std::condition_variable Woken;
    bool Cancelled = false;

    // Record.
    std::map<std::string, int> Lookups;  // by name
    std::vector<TSentEcho> Sent;
    std::vector<std::string> Calls;  // lookups and echoes in order
};

class TFakeIcmpPlatform final : public TIcmpPlatform {
public:
    explicit TFakeIcmpPlatform(std::shared_ptr<TFakeIcmpState> state) : state_(std::move(state)) {}

    std::string FailureReason() const override { return reason_; }

    // Dotted quads only; enough for the tests.
    uint32_t InetAddr(const std::string& text) const override {
        unsigned a, b, c, d;
        char rest;
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 || b > 255 || c > 255 ||
            d > 255)
            return InvalidIpAddress;
        const uint8_t bytes[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
        uint32_t address;
        std::memcpy(&address, bytes, sizeof address);
        return address;
    }

    std::optional<THostEntry> GetHostByName(const std::string& name) override {
        state_->Calls.push_back("GetHostByName " + name);
        ++state_->Lookups[name];
        const auto host = state_->Hosts.find(name);
        if (host == state_->Hosts.end()) {
            lastError_ = state_->LookupError;
            return std::nullopt;
        }
        lastError_ = 0;
        return host->second;
    }

    std::string InetNtoa(uint32_t address) const override {
        uint8_t bytes[4];
        std::memcpy(bytes, &address, sizeof bytes);
        return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
               std::to_string(bytes[3]);
    }

    uint32_t LastError() const override { return lastError_; }

    // Answers with the scripted status and round trip, echoing the data as a real host would; or, told to
    // refuse, fails as a system that allows no ICMP.
    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override {
        state_->Calls.push_back("SendEcho");
        if (state_->DuringEcho) state_->DuringEcho();
        reason_ = state_->EchoRefusal;
        if (!reason_.empty()) {
            TIcmpEchoReply header{};
            header.Status = state_->RefusalStatus;
            std::memcpy(reply.data(), &header, sizeof header);
            lastError_ = state_->RefusalStatus;
            return 0;
        }
        TFakeIcmpState::TSentEcho sent{
            address, {request.begin(), request.end()}, options.Ttl, options.Flags, timeout, reply.size(), {}};
        std::memcpy(&sent.HeaderAtSend, reply.data(), sizeof sent.HeaderAtSend);
        state_->Sent.push_back(std::move(sent));

        TIcmpEchoReply header{};
        header.Address = address;
        header.Status = state_->ReplyStatus;
        header.RoundTripTime = state_->ReplyRoundTrip;
        header.Ttl = 57;
        if (state_->ReplyStatus == IcmpSuccess) {
            header.DataSize = static_cast<uint16_t>(request.size());
            std::memcpy(reply.data() + sizeof header, request.data(), request.size());
        }
        std::memcpy(reply.data(), &header, sizeof header);
        lastError_ = state_->ReplyStatus;
        if (state_->Silent) {
            std::unique_lock lock(state_->Lock);
            state_->Woken.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return state_->Cancelled; });
            header.Status = lastError_ = IcmpRequestTimedOut;
            std::memcpy(reply.data(), &header, sizeof header);
            return 0;
        }
        return state_->ReplyCount;
    }

    void Cancel() override {
        const std::lock_guard lock(state_->Lock);
        state_->Cancelled = true;
        state_->Woken.notify_all();
    }

private:
    std::shared_ptr<TFakeIcmpState> state_;
    uint32_t lastError_ = 0;
    std::string reason_;
};

}  // namespace zendrel::test
