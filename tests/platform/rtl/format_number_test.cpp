#include "platform/rtl/FormatNumber.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  long double value;
  int decimals;
  const char* expected;
};

class FormatFixedTest : public ::testing::TestWithParam<Case> {};

TEST_P(FormatFixedTest, RoundsHalfAwayFromZeroOn18Digits) {
  const Case c = GetParam();
  EXPECT_EQ(rtl::FormatFixed(c.value, c.decimals, '.'), c.expected) << "value " << (double)c.value;
}

// Values arrive as 64-bit doubles from the feed; extended precision only where computed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFixedTest,
    ::testing::Values(
        Case{0.125, 2, "0.13"},             // exactly representable half: away from zero
        Case{2.675, 2, "2.67"},             // stored just below the half
        Case{1.5L * 10 / 100, 1, "0.2"},    // extended precision keeps 0.15 at the half
        Case{2.25, 1, "2.3"}, Case{29.9, 2, "29.90"}, Case{59.8, 2, "59.80"},
        Case{5.0, 1, "5.0"}, Case{0, 2, "0.00"}, Case{-0.125, 2, "-0.13"},
        Case{-2.25, 1, "-2.3"}, Case{-0.001, 2, "0.00"},  // no negative zero
        Case{0.005, 2, "0.01"}, Case{0.0049, 2, "0.00"}, Case{0.5, 0, "1"},
        Case{9.995, 2, "9.99"},             // 9.99499999999999999 at 18 digits
        Case{99.95, 1, "100.0"},            // carry into a new digit (99.9500000000000028)
        Case{2000, 2, "2000.00"}, Case{1e20, 2, "100000000000000000000.00"},
        Case{123456789.125, 2, "123456789.13"}, Case{1e-30, 2, "0.00"}, Case{0.05, 1, "0.1"}));

TEST(FormatFixed, UsesTheGivenDecimalSeparator) {
  EXPECT_EQ(rtl::FormatFixed(29.9, 2, ','), "29,90");
  EXPECT_EQ(rtl::FormatFixed(5, 1, ','), "5,0");
}

TEST(FormatFixed, DoubleDivisionWouldRoundTheOtherWay) {
  // The discount 10 * 1.5 / 100 in double is 0.1499999...; only extended precision gives 0.2.
  const double inDouble = 10.0 * 1.5 / 100.0;
  EXPECT_EQ(rtl::FormatFixed(inDouble, 1, '.'), "0.1");
  EXPECT_EQ(rtl::FormatFixed(10.0L * 1.5L / 100.0L, 1, '.'), "0.2");
}

TEST(FormatFixed, NonFiniteValues) {
  EXPECT_EQ(rtl::FormatFixed(1.0L / 0.0L, 2, '.'), "INF");
  EXPECT_EQ(rtl::FormatFixed(-1.0L / 0.0L, 2, '.'), "-INF");
  EXPECT_EQ(rtl::FormatFixed(0.0L / 0.0L, 2, '.'), "NAN");
}

}  // namespace
