// A saved window place is kept while the user can reach the window, and rescued otherwise.
#include "ui/ScreenPlacement.h"

#include <gtest/gtest.h>

namespace zendrel {
namespace {

// An 800 x 600 primary screen with a 30-pixel panel at the bottom, and a second screen of
// 640 x 480 to its left; the window is 136 x 63 with a 15-pixel menu bar.
TScreenLayout TwoScreens() { return {{{0, 0, 800, 600}, {-640, 0, 640, 480}}, {0, 0, 800, 570}, 136, 63, 15}; }

struct PlacementCase {
    const char* What;
    TPoint Saved;
    TPoint Expected;
};

const PlacementCase Cases[] = {
    {"the built-in place", {210, 344}, {210, 344}},
    {"on the second screen, negative coordinates", {-500, 100}, {-500, 100}},
    {"half off the right edge, enough to grab", {700, 100}, {700, 100}},
    {"exactly a menu bar's width left on screen", {785, 100}, {785, 100}},
    {"one pixel less than a menu bar's width", {786, 100}, {664, 100}},
    {"exactly a menu bar's height left at the bottom", {100, 585}, {100, 585}},
    {"below the bottom of every screen", {100, 2000}, {100, 507}},
    {"far left of the second screen", {-5000, 50}, {0, 50}},
    {"above the top, left of the primary", {-200, -300}, {0, 0}},
    {"under the second screen, which is shorter", {-300, 470}, {0, 470}},
    {"far off in both directions", {30000, 30000}, {664, 507}},
};

TEST(PlaceOnScreen, KeepsReachablePlacesAndRescuesLostOnes) {
    for (const PlacementCase& c : Cases) {
        const TPoint placed = PlaceOnScreen(c.Saved, TwoScreens());
        EXPECT_EQ(placed.X, c.Expected.X) << c.What;
        EXPECT_EQ(placed.Y, c.Expected.Y) << c.What;
    }
}

// One 1280 x 720 screen with a 32-pixel panel at the top; the window's real outer size, menu
// bar included, at the desktop's scale factors 1, 1.5 and 2.
struct ScaledCase {
    const char* What;
    int32_t Width, Height, MenuBar;
    TPoint Saved;
    TPoint Expected;
};

const ScaledCase ScaledCases[] = {
    {"lost left, scale 1", 136, 62, 14, {-600, 300}, {0, 300}},
    {"lost right, scale 1", 136, 62, 14, {1500, 300}, {1144, 300}},
    {"lost above, scale 1", 136, 62, 14, {300, -400}, {300, 32}},
    {"lost below, scale 1", 136, 62, 14, {300, 2000}, {300, 658}},
    {"menu bar above the screen, scale 1", 136, 62, 14, {1200, -50}, {1144, 32}},
    {"lost right, scale 1.5", 204, 93, 21, {1500, 300}, {1076, 300}},
    {"lost below, scale 1.5", 204, 93, 21, {300, 2000}, {300, 627}},
    {"lost right, scale 2", 272, 124, 28, {1500, 300}, {1008, 300}},
    {"lost below, scale 2", 272, 124, 28, {300, 2000}, {300, 596}},
    {"40 pixels showing at scale 2 are enough to grab", 272, 124, 28, {1240, 300}, {1240, 300}},
    {"a sliver narrower than the scaled menu bar", 272, 124, 28, {1260, 300}, {1008, 300}},
};

TEST(PlaceOnScreen, RescuesByTheWindowsRealScaledSize) {
    for (const ScaledCase& c : ScaledCases) {
        const TScreenLayout layout{{{0, 0, 1280, 720}}, {0, 32, 1280, 688}, c.Width, c.Height, c.MenuBar};
        const TPoint placed = PlaceOnScreen(c.Saved, layout);
        EXPECT_EQ(placed.X, c.Expected.X) << c.What;
        EXPECT_EQ(placed.Y, c.Expected.Y) << c.What;
    }
}

// No monitor reported at all (every output off) on an 800 x 600 screen: the screen is the one monitor.
TEST(PlaceOnScreen, WithoutAMonitorTheScreenCountsAsTheOne) {
    const TScreenLayout noMonitor{{}, {0, 0, 800, 600}, 136, 62, 14};
    const PlacementCase cases[] = {
        {"inside the screen", {210, 344}, {210, 344}},
        {"enough showing to grab", {700, 100}, {700, 100}},
        {"13 x 6 pixels showing in the corner", {787, 594}, {664, 538}},
        {"far off in both directions", {-3000, 30000}, {0, 538}},
    };
    for (const PlacementCase& c : cases) {
        const TPoint placed = PlaceOnScreen(c.Saved, noMonitor);
        EXPECT_EQ(placed.X, c.Expected.X) << c.What;
        EXPECT_EQ(placed.Y, c.Expected.Y) << c.What;
    }
}

TEST(PlaceOnScreen, AWindowLargerThanTheAreaKeepsItsMenuBarInside) {
    const TScreenLayout tiny{{{0, 0, 100, 50}}, {0, 0, 100, 50}, 136, 63, 15};
    const TPoint placed = PlaceOnScreen({500, 500}, tiny);
    EXPECT_EQ(placed.X, 0);
    EXPECT_EQ(placed.Y, 0);
}

TEST(PlaceOnScreen, WithNothingToMeasureAgainstThePlaceStays) {
    // What the system may answer while its monitors change: rescued into that, a window lost or
    // not would go to 0,0.
    const struct {
        const char* What;
        TScreenLayout Layout;
    } cases[] = {
        {"no screen and no available area", {{}, {0, 0, 0, 0}, 136, 63, 15}},
        {"no available area", {{{0, 0, 800, 600}}, {0, 0, 0, 0}, 136, 63, 15}},
    };
    for (const auto& c : cases) {
        for (const TPoint saved : {TPoint{210, 344}, TPoint{5000, 5000}}) {
            const TPoint placed = PlaceOnScreen(saved, c.Layout);
            EXPECT_EQ(placed.X, saved.X) << c.What;
            EXPECT_EQ(placed.Y, saved.Y) << c.What;
        }
    }
}

}  // namespace
}  // namespace zendrel
