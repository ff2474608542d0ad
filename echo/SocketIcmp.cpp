// The echo platforms on an ICMP socket of their own: a fresh, unforeseeable probe for each Ping.
#include "echo/SocketIcmp.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "echo/IcmpFilter.h"
#include "echo/IcmpSocket.h"

namespace zendrel {

namespace {

std::string NoRandomNumbersReason() {
    return std::string("no random numbers from the system (") + std::strerror(errno) + ")";
}

}  // namespace

TDatagramIcmp::TDatagramIcmp(TUniqueFd socket, uint16_t identifier, int cancel, TClockRead readClock)
    : socket_(std::move(socket)), identifier_(identifier), cancel_(cancel), readClock_(readClock) {}

uint32_t TDatagramIcmp::SendEcho(uint32_t address, std::span<const uint8_t> request,
                                 const TIpOptionInformation& options, std::span<uint8_t> reply, uint32_t timeout) {
    failureReason_.clear();
    // A sequence number new and unforeseeable for each Ping, so that no reply sent ahead can pass for
    // the answer.
    const std::optional<uint16_t> sequence = RandomUint16();
    if (!sequence) {
        failureReason_ = NoRandomNumbersReason();
        return Finish(IcmpGeneralFailure, reply);
    }
    const TProbe probe{false, address, identifier_, *sequence, request};
    return Finish(ExchangeEcho(socket_.get(), cancel_, readClock_, probe, options, reply, timeout), reply);
}

TRawIcmp::TRawIcmp(TUniqueFd raw, int cancel, TClockRead readClock)
    : socket_(std::move(raw)), cancel_(cancel), readClock_(readClock) {
    // Until the first Ping draws its own, an identifier no one knows keeps the queue short.
    identifier_ = RandomUint16().value_or(0);
    AttachIdentifierFilter(socket_.get(), identifier_);
}

uint32_t TRawIcmp::SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                            std::span<uint8_t> reply, uint32_t timeout) {
    failureReason_.clear();
    // Identifier and sequence number new and unforeseeable for each Ping, so that no reply sent ahead,
    // nor one for every sequence number of an identifier foreseen, can pass for the answer.
    const std::optional<uint16_t> sequence = RandomUint16();
    const std::optional<uint16_t> identifier = RandomUint16();
    if (!sequence || !identifier) {
        failureReason_ = NoRandomNumbersReason();
        return Finish(IcmpGeneralFailure, reply);
    }
    identifier_ = *identifier;
    AttachIdentifierFilter(socket_.get(), identifier_);
    const TProbe probe{true, address, identifier_, *sequence, request};
    return Finish(ExchangeEcho(socket_.get(), cancel_, readClock_, probe, options, reply, timeout), reply);
}

}  // namespace zendrel
