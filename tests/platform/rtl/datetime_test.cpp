/*
 * Checks the conversion between QDateTime and a day count whose fraction is the time of day, and
 * the millisecond step on it.
 */
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

namespace {

TEST(TDateTime, EpochAndTimeOfDay) {
  EXPECT_DOUBLE_EQ(rtl::ToTDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
  // Two days after 1899-12-30, plus half a day for noon.
  EXPECT_DOUBLE_EQ(rtl::ToTDateTime(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
  EXPECT_DOUBLE_EQ(rtl::ToTDateTime(QDateTime(QDate(2026, 12, 15), QTime(6, 0))), 46371.25);
  EXPECT_EQ(rtl::FromTDateTime(46371.25), QDateTime(QDate(2026, 12, 15), QTime(6, 0)));
}

TEST(TDateTime, TenSteps0f100msMakeOneSecond) {
  const rtl::TDateTime start = rtl::ToTDateTime(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59)));
  rtl::TDateTime t = start;
  for (int i = 0; i < 10; ++i) t = rtl::IncMilliSecond(t, 100);
  EXPECT_NEAR((t - start) * 86400.0, 1.0, 1e-6);
  // Compared exactly, across midnight: tiny errors from ten steps must vanish when converting
  // back.
  EXPECT_EQ(rtl::FromTDateTime(t), QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
}

TEST(TDateTime, StepIsComputedOnTheMillisecondScale) {
  // (t * 86400000 + n) / 86400000 in extended precision, stored as double.
  const double t = 46371.123456789;
  // The cast comes first so that every step runs in long double, with one rounding to double at
  // the end.
  const long double expected = (static_cast<long double>(t) * 86400000.0L + 300) / 86400000.0L;
  EXPECT_EQ(rtl::IncMilliSecond(t, 300), static_cast<double>(expected));
}

}  // namespace
