// The echo platform that relays to the echo process: one order out, one result back, and what
// became of the echo process when it stops answering. The window's side of the channel.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "echo/EchoProcess.h"
#include "echo/PosixPlatform.h"
#include "os/UniqueFd.h"

namespace zendrel {

class TEchoRelay final : public TPosixPlatform {
public:
    // cancel is a signal from MakeCancelSignal that outlives the relay.
    TEchoRelay(TEchoProcess process, int cancel);
    // Closes the channel, which ends the echo process, and reaps it when it has ended already.
    ~TEchoRelay() override;
    TEchoRelay(const TEchoRelay&) = delete;
    TEchoRelay& operator=(const TEchoRelay&) = delete;

    // Asks the echo process for one echo. A raised cancel ends the wait. An echo process that does
    // not answer in time (stopped, stuck) costs this echo alone: IcmpRequestTimedOut, and its late
    // answer is told apart from the next one's. Only the component's own request data of up to
    // MaxEchoOrderSize bytes goes out; other requests fail with IcmpBadRequest here. FailureReason
    // says what stood in the way (the echo process stopped, or gone and how, or a limit of its own).
    uint32_t SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                      std::span<uint8_t> reply, uint32_t timeout) override;
    void Cancel() override;

    // The echo process has ended and been reaped: no echo goes through this relay any more.
    bool Ended() const { return !channel_; }

private:
    // The echo's status; fills in the reply when the echo process answered.
    uint32_t Echo(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                  std::span<uint8_t> reply, uint32_t timeout);
    // Reads the answers to earlier orders that came late; false when the echo process is gone.
    bool CatchUp();
    // The echo process is gone, or no longer to be trusted: closes the channel, reaps the process
    // and says how it ended.
    void End(const std::string& how);
    std::string Name() const;

    TUniqueFd channel_;
    pid_t pid_;
    int cancel_;
    int unanswered_ = 0;  // orders sent whose answers have not been read
};

}  // namespace zendrel
