// The few D-Bus messages the start-up check of the session bus sends and reads, in the bus's own
// wire format, so that the check can bound every wait itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendrel {

enum class TBusMessageType : uint8_t { MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };

// What the check needs of a message: who it answers, what it calls, and its body as sent.
struct TBusMessage {
    TBusMessageType Type{};
    uint8_t Flags = 0;
    uint32_t Serial = 0;
    uint32_t ReplySerial = 0;  // 0 when the message answers nothing
    std::string Path, Interface, Member, Destination, Signature;
    bool BigEndian = false;
    std::vector<uint8_t> Body;  // aligned as if it began the message at an 8-byte boundary
};

constexpr uint8_t NoAutoStart = 0x2;

// Builds the bytes of a message in little-endian order. Body values follow the alignment rules
// from the start of the body, which always starts on an 8-byte boundary.
class TBusWriter {
public:
    void Byte(uint8_t value) { bytes_.push_back(value); }
    void Boolean(bool value) { Uint32(value ? 1 : 0); }
    void Uint32(uint32_t value);
    void String(std::string_view text);     // also an object path
    void Signature(std::string_view text);  // a type signature
    // An array: Begin returns the place of its length, which End fills in.
    std::size_t BeginArray(std::size_t elementAlignment);
    void EndArray(std::size_t lengthAt);
    void Align(std::size_t alignment);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::size_t arrayStart_ = 0;  // where the elements of the array being written begin
};

// The whole message with its header: BODY as written by a TBusWriter, of SIGNATURE.
std::vector<uint8_t> BusMessageBytes(const TBusMessage& message, const std::vector<uint8_t>& body);

// The length of the first message in BYTES once its fixed header is there (16 bytes), or nullopt
// before; 0 when what is there cannot begin a message.
std::optional<std::size_t> BusMessageLength(const std::vector<uint8_t>& bytes);

// The message that BYTES holds whole (as BusMessageLength measured), or nullopt when it is malformed.
std::optional<TBusMessage> ParseBusMessage(const std::vector<uint8_t>& bytes);

// The boolean values of a body of signature a{sv} (the answer of Properties.GetAll); values of
// other types are passed over. nullopt when the body is malformed.
std::optional<std::vector<std::pair<std::string, bool>>> BooleanProperties(const TBusMessage& message);

}  // namespace zendrel
