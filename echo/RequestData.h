// The data an echo request carries: the component's own text, then spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zendrel {

// Bytes of data in each of the window's echoes, and in every echo a new component sends.
inline constexpr int32_t DefaultEchoSize = 56;

// Fills request data of data.size() bytes. The data of a shorter request is the start of a longer one's.
void FillRequestData(std::span<uint8_t> data);

// Whether these bytes are the request data of their size, as FillRequestData makes it.
bool IsRequestData(std::span<const uint8_t> data);

}  // namespace zendrel
