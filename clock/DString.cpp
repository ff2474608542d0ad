// Small text and calendar routines the clock rests on.
#include "clock/DString.h"

namespace zendrel {

std::string PadTwo(int32_t value) {
    std::string text = std::to_string(value);
    if (text.size() == 1) text.insert(text.begin(), '0');
    return text;
}

}  // namespace zendrel
