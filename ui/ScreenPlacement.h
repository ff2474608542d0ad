// Where the window may stand so that the user can always reach it.
#pragma once

#include <cstdint>
#include <vector>

namespace zendrel {

struct TPoint {
    int32_t X, Y;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int32_t Left, Top, Width, Height;
};

struct TScreenLayout {
    std::vector<TRect> Screens;   // every screen's geometry, in desktop pixels
    TRect PrimaryAvailable;       // the primary screen less panels and docks
    int32_t WindowWidth, WindowHeight;
    int32_t MenuBarHeight;
};

// The saved place when at least a menu bar's height of the window, in both directions, shows
// on some screen; otherwise the nearest place fully inside the primary screen's available area.
TPoint PlaceOnScreen(TPoint saved, const TScreenLayout& layout);

}  // namespace zendrel
