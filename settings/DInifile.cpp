// Key/value lines: splitting a text into lines and looking up the values of keys.
#include "settings/DInifile.h"

#include <algorithm>
#include <charconv>

namespace zendrel {

namespace {

// Keys are ASCII, so the comparison upper-cases ASCII letters only and does not change with the
// user's locale.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithKey(const std::string& line, const std::string& key) {
    return line.size() >= key.size() && std::equal(key.begin(), key.end(), line.begin(),
                                                   [](char k, char l) { return UpperAscii(k) == UpperAscii(l); });
}

const std::string* FindKeyLine(const TKeyList& list, const std::string& key) {
    const auto line =
        std::find_if(list.begin(), list.end(), [&](const std::string& l) { return StartsWithKey(l, key); });
    return line == list.end() ? nullptr : &*line;
}

// Blanks, an optional sign, then decimal digits within the signed 32-bit range, or up to 32 bits of
// hexadecimal after "$", "x", "X", "0x" or "0X" taken as two's complement; nothing may follow.
std::optional<int32_t> KeyValueToInt(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        base = 16;
        text.remove_prefix(1);
    }
    // from_chars into an unsigned type takes digits only: no sign, no blank, no prefix.
    uint64_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    if (error != std::errc() || stop != end) return std::nullopt;
    const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 2147483648u : 2147483647u;
    if (magnitude > limit) return std::nullopt;
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
}

}  // namespace

TKeyList SplitKeyLines(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    TKeyList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t stop = std::min(text.find_first_of("\r\n", start), text.size());
        lines.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
        if (stop + 1 < text.size() && text[stop] == '\r' && text[stop + 1] == '\n') ++start;
    }
    return lines;
}

std::optional<int32_t> FindKeyInt(const TKeyList& list, const std::string& key) {
    const std::string* line = FindKeyLine(list, key);
    if (line == nullptr) return std::nullopt;
    return KeyValueToInt(std::string_view(*line).substr(key.size()));
}

std::optional<std::string> FindKeyText(const TKeyList& list, const std::string& key) {
    const std::string* line = FindKeyLine(list, key);
    if (line == nullptr) return std::nullopt;
    return line->substr(key.size());
}

}  // namespace zendrel
