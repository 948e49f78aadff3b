// Where each key moves the focus in the deal grid, for grids of one, two, three, four and 3000
// deals (three to a row, two rows to a screen).
#include "zelnar2/mainwindow/GridKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using mainwindow::KeyTarget;
using mainwindow::TGridMove;

struct Case {
  int count;
  int from;
  TGridMove move;
  int to;
};

TEST(KeyTarget, Table) {
  const std::vector<Case> cases = {
      // One deal: nothing moves.
      {1, 0, TGridMove::kLeft, 0},
      {1, 0, TGridMove::kRight, 0},
      {1, 0, TGridMove::kUp, 0},
      {1, 0, TGridMove::kDown, 0},
      {1, 0, TGridMove::kPageDown, 0},
      {1, 0, TGridMove::kEnd, 0},
      // Two deals in one row.
      {2, 0, TGridMove::kRight, 1},
      {2, 1, TGridMove::kRight, 1},
      {2, 1, TGridMove::kLeft, 0},
      {2, 1, TGridMove::kDown, 1},
      {2, 0, TGridMove::kEnd, 1},
      {2, 1, TGridMove::kHome, 0},
      // Three: a full row.
      {3, 2, TGridMove::kRight, 2},
      {3, 2, TGridMove::kUp, 2},
      {3, 0, TGridMove::kPageDown, 0},
      // Four: a second row of one.
      {4, 0, TGridMove::kDown, 3},
      {4, 2, TGridMove::kDown, 3},
      {4, 2, TGridMove::kRight, 3},
      {4, 3, TGridMove::kLeft, 2},
      {4, 3, TGridMove::kUp, 0},
      {4, 3, TGridMove::kDown, 3},
      {4, 1, TGridMove::kPageDown, 3},
      {4, 3, TGridMove::kPageUp, 0},
      {4, 0, TGridMove::kEnd, 3},
      // 3000: 1000 rows.
      {3000, 0, TGridMove::kDown, 3},
      {3000, 4, TGridMove::kUp, 1},
      {3000, 1, TGridMove::kUp, 1},
      {3000, 1, TGridMove::kPageDown, 7},
      {3000, 7, TGridMove::kPageUp, 1},
      {3000, 8, TGridMove::kPageUp, 2},
      {3000, 2995, TGridMove::kPageDown, 2998},
      {3000, 2998, TGridMove::kPageDown, 2998},
      {3000, 2999, TGridMove::kDown, 2999},
      {3000, 2999, TGridMove::kRight, 2999},
      {3000, 1500, TGridMove::kHome, 0},
      {3000, 1500, TGridMove::kEnd, 2999},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeyTarget(c.move, c.from, c.count, 2), c.to)
        << c.count << " deals, from " << c.from << ", move " << static_cast<int>(c.move);
}

}  // namespace
