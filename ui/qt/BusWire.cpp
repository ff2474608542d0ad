// The few D-Bus messages the start-up check of the session bus sends and reads.
#include "ui/qt/BusWire.h"

namespace zendrel {

namespace {

// Header field codes.
enum : uint8_t {
    // The remaining names count up from 1, so FieldSignature is 8. These numbers go on the wire: a
    // reordering or an insertion would change the meaning of the fields.
    FieldPath = 1,
    FieldInterface,
    FieldMember,
    FieldErrorName,
    FieldReplySerial,
    FieldDestination,
    FieldSender,
    FieldSignature
};

// Four single bytes, then the body length, the serial and the length of the fields, four bytes
// each: 4 + 3 * 4 = 16.
constexpr std::size_t FixedHeader = 16;  // up to and with the length of the header fields
constexpr uint32_t MaxMessage = 128u << 20;

// Rounds up to the next multiple, leaving a multiple as it is: with 8, 13 gives 16 and 16 stays
// 16. The alignment must not be 0.
std::size_t Padded(std::size_t at, std::size_t alignment) { return (at + alignment - 1) / alignment * alignment; }

// Reads values from a message in either byte order; every read checks the bounds and, once one
// fails, so do all after it.
class TBusReader {
public:
    // Keeps a reference, so the bytes must outlive the reader. Alignment counts from the start of
    // the vector, not from the starting place given here.
    TBusReader(const std::vector<uint8_t>& bytes, bool bigEndian, std::size_t at = 0)
        : bytes_(bytes), bigEndian_(bigEndian), at_(at) {}

    bool Ok() const { return ok_; }
    std::size_t At() const { return at_; }
    void Seek(std::size_t at) { at_ = at; }

    // The padding's contents are not looked at. Landing exactly on the end is still fine, as after
    // a last value.
    void Align(std::size_t alignment) {
        at_ = Padded(at_, alignment);
        if (at_ > bytes_.size()) ok_ = false;
    }
    // A failed read gives 0, which a real value may be too: the caller tells them apart by Ok().
    uint8_t Byte() {
        if (!Have(1)) return 0;
        return bytes_[at_++];
    }
    uint32_t Uint32() {
        Align(4);
        if (!Have(4)) return 0;
        const uint8_t* p = &bytes_[at_];
        at_ += 4;
        return bigEndian_ ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                          : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }
    std::string String() { return Text(Uint32()); }
    std::string Signature() { return Text(Byte()); }
    // A value of a basic type, read as text or a number: false for a container, which the check
    // never needs.
    bool SkipBasic(char type) {
        switch (type) {
        case 'y': Byte(); return ok_;
        case 'b':
        case 'u':
        case 'i':
        case 'h': Uint32(); return ok_;
        case 'n':
        // The place moves on only once both bytes are known to be there; the comma then makes the
        // result true.
        case 'q': Align(2); return Have(2) && (at_ += 2, true);
        case 'x':
        case 't':
        case 'd': Align(8); return Have(8) && (at_ += 8, true);
        case 's':
        case 'o': String(); return ok_;
        case 'g': Signature(); return ok_;
        // Failing the reader itself, not just returning false, lets a caller ignore the result and
        // check Ok() at the end.
        default: return ok_ = false;
        }
    }

private:
    bool Have(std::size_t count) {
        if (ok_ && at_ + count <= bytes_.size()) return true;
        ok_ = false;
        return false;
    }
    // The length on the wire leaves out the closing zero, so one byte more is required and stepped
    // over: "abc" has length 3 and takes 4 bytes here.
    std::string Text(std::size_t length) {
        if (!Have(length + 1)) return {};
        std::string text(reinterpret_cast<const char*>(&bytes_[at_]), length);
        at_ += length + 1;
        return text;
    }

    const std::vector<uint8_t>& bytes_;
    bool bigEndian_;
    std::size_t at_;
    bool ok_ = true;
};

// A header field is a structure, hence the alignment to 8: its code, then a variant, which is a
// type signature followed by the value. Type 'g' has a one-byte length; the object paths and
// strings passed here share the four-byte form.
void PutField(TBusWriter& writer, uint8_t code, const char* type, std::string_view text) {
    writer.Align(8);
    writer.Byte(code);
    writer.Signature(type);
    if (*type == 'g')
        writer.Signature(text);
    else
        writer.String(text);
}

}  // namespace

void TBusWriter::Uint32(uint32_t value) {
    Align(4);
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
}

void TBusWriter::String(std::string_view text) {
    Uint32(static_cast<uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
}

// The length takes a single byte and no alignment, unlike String, so the text must not exceed 255
// bytes.
void TBusWriter::Signature(std::string_view text) {
    Byte(static_cast<uint8_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
}

// Writes 0 as the length for now. There is one arrayStart_, so an array must be ended before
// another begins.
std::size_t TBusWriter::BeginArray(std::size_t elementAlignment) {
    Uint32(0);
    const std::size_t lengthAt = bytes_.size() - 4;
    // The padding to the first element is there even in an empty array, and not counted.
    Align(elementAlignment);
    arrayStart_ = bytes_.size();
    return lengthAt;
}

// Call this before padding what follows the array, since everything written since BeginArray is
// counted.
void TBusWriter::EndArray(std::size_t lengthAt) {
    const auto length = static_cast<uint32_t>(bytes_.size() - arrayStart_);
    for (int i = 0; i < 4; ++i) bytes_[lengthAt + i] = static_cast<uint8_t>(length >> (8 * i));
}

void TBusWriter::Align(std::size_t alignment) { bytes_.resize(Padded(bytes_.size(), alignment), 0); }

// The body comes from the parameter, not from message.Body, and message.BigEndian plays no part.
// The message's Signature must describe that body.
std::vector<uint8_t> BusMessageBytes(const TBusMessage& message, const std::vector<uint8_t>& body) {
    TBusWriter writer;
    writer.Byte('l');
    writer.Byte(static_cast<uint8_t>(message.Type));
    writer.Byte(message.Flags);
    writer.Byte(1);  // the protocol's version
    writer.Uint32(static_cast<uint32_t>(body.size()));
    writer.Uint32(message.Serial);
    // The array's length ends at byte 16, already a multiple of 8, so the first field follows
    // without padding.
    const std::size_t fields = writer.BeginArray(8);
    if (!message.Path.empty()) PutField(writer, FieldPath, "o", message.Path);
    if (!message.Interface.empty()) PutField(writer, FieldInterface, "s", message.Interface);
    if (!message.Member.empty()) PutField(writer, FieldMember, "s", message.Member);
    if (!message.Destination.empty()) PutField(writer, FieldDestination, "s", message.Destination);
    if (message.ReplySerial != 0) {
        writer.Align(8);
        writer.Byte(FieldReplySerial);
        writer.Signature("u");
        writer.Uint32(message.ReplySerial);
    }
    if (!message.Signature.empty()) PutField(writer, FieldSignature, "g", message.Signature);
    writer.EndArray(fields);
    // The header is padded to 8 even when no body follows; the fields' length, already filled in,
    // leaves this padding out.
    writer.Align(8);
    std::vector<uint8_t> bytes = writer.Bytes();
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// With 45 bytes of fields and a body of 10, the header's 61 bytes are padded to 64 and the result
// is 74.
std::optional<std::size_t> BusMessageLength(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < FixedHeader) return std::nullopt;
    if (bytes[0] != 'l' && bytes[0] != 'B') return 0;
    TBusReader reader(bytes, bytes[0] == 'B', 4);
    const uint32_t body = reader.Uint32();
    // Steps over the serial, which lies between the two lengths.
    reader.Uint32();
    const uint32_t fields = reader.Uint32();
    // Checked before the lengths are added up, so a caller is never told to wait for an absurdly
    // long message.
    if (body > MaxMessage || fields > MaxMessage) return 0;
    return Padded(FixedHeader + fields, 8) + body;
}

std::optional<TBusMessage> ParseBusMessage(const std::vector<uint8_t>& bytes) {
    const std::optional<std::size_t> length = BusMessageLength(bytes);
    // From here the whole message is known to be present, which the copy of the body below relies
    // on. Bytes after it are ignored.
    if (!length || *length == 0 || bytes.size() < *length) return std::nullopt;
    TBusMessage message;
    message.BigEndian = bytes[0] == 'B';
    message.Type = static_cast<TBusMessageType>(bytes[1]);
    message.Flags = bytes[2];
    TBusReader reader(bytes, message.BigEndian, 4);
    const uint32_t bodyLength = reader.Uint32();
    message.Serial = reader.Uint32();
    const uint32_t fieldsLength = reader.Uint32();
    const std::size_t fieldsEnd = FixedHeader + fieldsLength;
    while (reader.Ok() && reader.At() < fieldsEnd) {
        // Padding stands before a field, not after the last one, so the loop ends exactly at
        // fieldsEnd in a well-formed message.
        reader.Align(8);
        const uint8_t code = reader.Byte();
        const std::string type = reader.Signature();
        // A failed read gives an empty signature and so ends here too.
        if (type.size() != 1) return std::nullopt;
        switch (code) {
        case FieldPath: message.Path = reader.String(); break;
        case FieldInterface: message.Interface = reader.String(); break;
        case FieldMember: message.Member = reader.String(); break;
        case FieldDestination: message.Destination = reader.String(); break;
        case FieldReplySerial: message.ReplySerial = reader.Uint32(); break;
        case FieldSignature: message.Signature = reader.Signature(); break;
        // Error names and senders come this way as well. A container fails the reader, which the
        // check after the loop turns into nullopt.
        default: reader.SkipBasic(type[0]);
        }
    }
    // Also refuses a last field that runs past the declared length into the padding or the body.
    if (!reader.Ok() || reader.At() != fieldsEnd) return std::nullopt;
    const std::size_t bodyStart = Padded(fieldsEnd, 8);
    message.Body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(bodyStart),
                        bytes.begin() + static_cast<std::ptrdiff_t>(bodyStart + bodyLength));
    return message;
}

std::optional<std::vector<std::pair<std::string, bool>>> BooleanProperties(const TBusMessage& message) {
    if (message.Signature != "a{sv}") return std::nullopt;
    TBusReader reader(message.Body, message.BigEndian);
    const uint32_t length = reader.Uint32();
    // The padding before the first entry is not part of the length, so the end is measured after
    // it. An empty array still needs it: 8 bytes of body, giving an empty list rather than
    // nullopt.
    reader.Align(8);
    const std::size_t end = reader.At() + length;
    if (!reader.Ok() || end > message.Body.size()) return std::nullopt;
    std::vector<std::pair<std::string, bool>> properties;
    while (reader.Ok() && reader.At() < end) {
        reader.Align(8);
        std::string name = reader.String();
        const std::string type = reader.Signature();
        if (type == "b") {
            // A boolean travels as four bytes; anything but 0 counts as true.
            properties.emplace_back(std::move(name), reader.Uint32() != 0);
        } else if (type.size() != 1 || !reader.SkipBasic(type[0])) {
            // One container value, such as an array of strings, makes the whole answer nullopt,
            // including the booleans already read.
            return std::nullopt;
        }
    }
    if (!reader.Ok() || reader.At() != end) return std::nullopt;
    return properties;
}

}  // namespace zendrel
