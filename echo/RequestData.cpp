// The data an echo request carries, made in this one place for every side of the echo.
#include "echo/RequestData.h"

#include <string_view>

namespace zendrel {

namespace {

constexpr std::string_view RequestText = "Pinging from Quenta code written by R. Vomble";

// The request data byte at this offset.
uint8_t RequestByte(size_t offset) {
    return static_cast<uint8_t>(offset < RequestText.size() ? RequestText[offset] : ' ');
}

}  // namespace

void FillRequestData(std::span<uint8_t> data) {
    for (size_t offset = 0; offset < data.size(); ++offset) data[offset] = RequestByte(offset);
}

bool IsRequestData(std::span<const uint8_t> data) {
    for (size_t offset = 0; offset < data.size(); ++offset)
        if (data[offset] != RequestByte(offset)) return false;
    return true;
}

}  // namespace zendrel
