// Where the window may stand so that the user can always reach it.
#include "ui/ScreenPlacement.h"

#include <algorithm>

namespace zendrel {

namespace {

// Length of the overlap of [a, a + aLength) and [b, b + bLength).
int64_t Overlap(int64_t a, int64_t aLength, int64_t b, int64_t bLength) {
    return std::max<int64_t>(0, std::min(a + aLength, b + bLength) - std::max(a, b));
}

int32_t ClampInto(int32_t position, int32_t length, int32_t start, int32_t available) {
    // A window larger than the area keeps its top-left corner (and so its menu bar) inside.
    return std::max(start, std::min(position, start + available - length));
}

}  // namespace

TPoint PlaceOnScreen(TPoint saved, const TScreenLayout& layout) {
    // No area to measure against (the system caught between two states of its monitors) says
    // nothing about where the window is: rescuing it into nothing would send it to 0,0 and save
    // that.
    const TRect& area = layout.PrimaryAvailable;
    if (area.Width <= 0 || area.Height <= 0) return saved;
    const int64_t grip = std::max(1, layout.MenuBarHeight);
    // Without a monitor, the screen itself is the one monitor.
    const std::vector<TRect> onlyTheScreen = {layout.PrimaryAvailable};
    for (const TRect& monitor : layout.Screens.empty() ? onlyTheScreen : layout.Screens) {
        if (Overlap(saved.X, layout.WindowWidth, monitor.Left, monitor.Width) >= grip &&
            Overlap(saved.Y, layout.WindowHeight, monitor.Top, monitor.Height) >= grip)
            return saved;
    }
    return {ClampInto(saved.X, layout.WindowWidth, area.Left, area.Width),
            ClampInto(saved.Y, layout.WindowHeight, area.Top, area.Height)};
}

}  // namespace zendrel
