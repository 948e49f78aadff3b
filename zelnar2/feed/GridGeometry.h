#pragma once

// Where the deal grid puts its tiles and how large the main window is: named once here for the
// feed's parse, the window, the keys that move through the grid, and the tests.
namespace grid {

inline constexpr int kColumns = 3;
// Tiles are square; one starts every kPitch pixels, kMargin from the content's left and top.
inline constexpr int kTileSize = 260;
inline constexpr int kPitch = 265;
inline constexpr int kMargin = 5;

// The main window's client area, the status bar below the grid, and the outer size the window
// is given when created (the window system draws the frame itself).
inline constexpr int kClientWidth = 818;
inline constexpr int kClientHeight = 550;
inline constexpr int kStatusBarHeight = 19;
inline constexpr int kBoxHeight = kClientHeight - kStatusBarHeight;
inline constexpr int kOuterWidth = 824;
inline constexpr int kOuterHeight = 590;

// The tallest grid: Qt's limit of a widget's size (QWIDGETSIZE_MAX; TDealGrid checks that the two
// agree). The grid holds the deals whose tiles end within it, kMaxDeals of them.
inline constexpr int kMaxHeight = (1 << 24) - 1;
inline constexpr int kMaxDeals = ((kMaxHeight - kTileSize - kMargin) / kPitch + 1) * kColumns;

struct Place {
  int left;
  int top;
};

// The place of the deal at index (0 is the first of the feed), row by row.
constexpr Place PlaceOf(int index) {
  return {index % kColumns * kPitch + kMargin, index / kColumns * kPitch + kMargin};
}

// The index of the deal whose tile starts at a place that PlaceOf gave.
constexpr int IndexAt(int left, int top) {
  return (top - kMargin) / kPitch * kColumns + (left - kMargin) / kPitch;
}

}  // namespace grid
