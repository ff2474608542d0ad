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

// All in screen pixels, at the desktop's current scale.
struct TScreenLayout {
    std::vector<TRect> Screens;         // every monitor's geometry; none when the system reports none
    TRect PrimaryAvailable;             // the primary monitor less panels and docks; without a monitor, the screen
    int32_t WindowWidth, WindowHeight;  // the window's outer size, menu bar included
    int32_t MenuBarHeight;
};

// The saved place when at least a menu bar's height of the window, in both directions, shows
// on some monitor; otherwise the nearest place fully inside the primary monitor's available area.
// With no monitor at all, the screen (PrimaryAvailable) counts as the one monitor; with an empty
// available area the saved place stands.
TPoint PlaceOnScreen(TPoint saved, const TScreenLayout& layout);

}  // namespace zendrel
