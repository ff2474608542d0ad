// The signal that ends an echo's wait at once, from any thread: an eventfd every wait polls.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "os/UniqueFd.h"

namespace zendrel {

// Readable once raised, and from then on: a wait that starts later ends at once too.
inline TUniqueFd MakeCancelSignal() { return TUniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

// Only a write to the eventfd: safe from any thread.
inline void RaiseCancelSignal(int cancel) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(cancel, &one, sizeof one);
}

}  // namespace zendrel
