#include "common/SplitString.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  const char* delimiter;
  rtl::TextList expected;
};

class SplitStringTest : public ::testing::TestWithParam<Case> {};

TEST_P(SplitStringTest, Pieces) {
  const Case c = GetParam();
  EXPECT_EQ(common::SplitString(c.text, c.delimiter), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitStringTest,
    ::testing::Values(Case{"a,b", ",", {"a", "b"}},
                      Case{",a,,b,", ",", {"", "a", "", "b"}},  // no trailing empty piece
                      Case{"", ",", {}}, Case{"", "", {}}, Case{"abc", "", {"abc"}},
                      Case{"abc", ",", {"abc"}}, Case{"x::y", "::", {"x", "y"}},
                      Case{"x:::y", "::", {"x", ":y"}},  // no overlapping matches
                      Case{",", ",", {""}}, Case{",,", ",", {"", ""}},
                      Case{"a\\b\\c.jpg", "\\", {"a", "b", "c.jpg"}}));

TEST(SplitString, MatchesBytesOnly) {
  // The second byte of this GBK character is a backslash; a byte-wise split cuts through it.
  const rtl::Text text = "x\x95\x5cy";
  EXPECT_EQ(common::SplitString(text, "\\"), (rtl::TextList{"x\x95", "y"}));
}

}  // namespace
