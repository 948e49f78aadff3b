#pragma once

// Where a key moves the focus in the deal grid, without any window: deals fill rows of
// grid::kColumns from the first of the feed.
namespace mainwindow {

enum class TGridMove { kLeft, kRight, kUp, kDown, kPageUp, kPageDown, kHome, kEnd };

// The index the focus moves to from index in a grid of count deals (count > 0, index < count),
// with rowsPerPage rows a screen. A move that would leave the grid stays where it is, except that
// Down, Page Down and End reach the last deal when the row they aim at is shorter, and Page Up
// stops at the first row.
int KeyTarget(TGridMove move, int index, int count, int rowsPerPage);

}  // namespace mainwindow
