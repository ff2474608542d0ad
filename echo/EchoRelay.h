// The window's side of the channel to the echo process: one order out, one result back, and what
// became of the echo process when it stops answering.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "echo/EchoProcess.h"
#include "echo/IcmpPlatform.h"
#include "os/UniqueFd.h"

namespace zendrel {

class TEchoRelay {
public:
    explicit TEchoRelay(TEchoProcess process);
    // Closes the channel, which ends the echo process, and reaps it when it has ended already.
    ~TEchoRelay();
    TEchoRelay(const TEchoRelay&) = delete;
    TEchoRelay& operator=(const TEchoRelay&) = delete;

    // Asks the echo process for one echo, as TIcmpPlatform::SendEcho does, and returns its status.
    // A readable cancelled ends the wait. An echo process that does not answer in time (stopped,
    // stuck) costs this echo alone: IcmpRequestTimedOut, and its late answer is told apart from
    // the next one's. Only the component's own request data of up to MaxEchoOrderSize bytes goes
    // out; other requests fail with IcmpBadRequest here.
    uint32_t Echo(int cancelled, uint32_t address, std::span<const uint8_t> request,
                  const TIpOptionInformation& options, std::span<uint8_t> reply, uint32_t timeout);

    // What stood in the way of the last echo, in words (the echo process stopped, or gone and how);
    // empty when nothing did.
    const std::string& Trouble() const { return trouble_; }
    // The echo process has ended and been reaped: no echo goes through this relay any more.
    bool Ended() const { return !channel_; }

private:
    // Reads the answers to earlier orders that came late; false when the echo process is gone.
    bool CatchUp();
    // The echo process is gone, or no longer to be trusted: closes the channel, reaps the process
    // and says how it ended.
    void End(const std::string& how);
    std::string Name() const;

    TUniqueFd channel_;
    pid_t pid_;
    int unanswered_ = 0;  // orders sent whose answers have not been read
    std::string trouble_;
};

}  // namespace zendrel
