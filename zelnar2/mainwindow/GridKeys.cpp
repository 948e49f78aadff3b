/*
 * Finds a deal's row and column by dividing its index by grid::kColumns, then moves by whole rows
 * so that the column is kept, clamping where the grid ends.
 */
#include "zelnar2/mainwindow/GridKeys.h"

#include <algorithm>

#include "zelnar2/feed/GridGeometry.h"

namespace mainwindow {

int KeyTarget(TGridMove move, int index, int count, int rowsPerPage) {
  const int last = count - 1;
  const int lastRow = last / grid::kColumns;
  const int row = index / grid::kColumns;
  // At least one row, so that a view too low for a row still pages.
  const int page = std::max(1, rowsPerPage) * grid::kColumns;
  switch (move) {
    case TGridMove::kLeft:
      return std::max(0, index - 1);
    case TGridMove::kRight:
      return std::min(last, index + 1);
    case TGridMove::kUp:
      return row == 0 ? index : index - grid::kColumns;
    case TGridMove::kDown:
      return row == lastRow ? index : std::min(last, index + grid::kColumns);
    case TGridMove::kPageUp:
      // Were there 3 columns and 2 rows a page, index 4 would give 4 - 6 < 0, hence 4 % 3 = 1: the
      // same column in the first row.
      return index - page >= 0 ? index - page : index % grid::kColumns;
    case TGridMove::kPageDown:
      if (row == lastRow) return index;
      if (index + page <= last) return index + page;
      // The same column in the last row, or the last deal when that row is shorter.
      return std::min(last, lastRow * grid::kColumns + index % grid::kColumns);
    case TGridMove::kHome:
      return 0;
    case TGridMove::kEnd:
      return last;
  }
  return index;
}

}  // namespace mainwindow
