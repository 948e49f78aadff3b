// The countdown's arithmetic and its tick, on the popup's own clock.
#include "zelnar2/popup/Countdown.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using popup::ComputeCountdown;

// A whole day count of today's order of magnitude.
constexpr double kDay = 46006.0;

struct Case {
  const char* name;
  double cur, stop;
  int hours, minutes, seconds, tenths;
};

TEST(ComputeCountdown, Table) {
  const Case cases[] = {
      {"equal", kDay + 0.5, kDay + 0.5, 0, 0, 0, 0},
      {"ninety minutes", kDay + 0.5, kDay + 0.5625, 1, 30, 0, 0},
      {"three days", kDay, kDay + 3, 72, 0, 0, 0},
      {"three days two hours", kDay, kDay + 3 + 2.0 / 24, 74, 0, 0, 0},
      {"after the stop", kDay + 0.5, kDay + 0.49999, 0, 0, 0, 8},
      // 5 min 7.86 s: minutes without a leading zero, tenths truncated.
      {"five minutes", kDay, kDay + (5 * 60 + 7.86) / 86400.0, 0, 5, 7, 8},
  };
  for (const Case& c : cases) {
    const auto p = ComputeCountdown(c.cur, c.stop);
    EXPECT_EQ(p.Hours, c.hours) << c.name;
    EXPECT_EQ(p.Minutes, c.minutes) << c.name;
    EXPECT_EQ(p.Seconds, c.seconds) << c.name;
    EXPECT_EQ(p.Tenths, c.tenths) << c.name;
    // The span is absolute: swapping the two moments changes nothing.
    const auto q = ComputeCountdown(c.stop, c.cur);
    EXPECT_EQ(q.Hours, p.Hours) << c.name;
    EXPECT_EQ(q.Tenths, p.Tenths) << c.name;
  }
}

TEST(ComputeCountdown, TextsAreShortestDecimals) {
  const auto p = ComputeCountdown(kDay, kDay + (5 * 60 + 7.86) / 86400.0);
  EXPECT_EQ(popup::HoursText(p), "0");
  EXPECT_EQ(popup::MinutesText(p), "5");
  EXPECT_EQ(popup::SecondsText(p), "7.8");
}

TEST(ComputeCountdown, AbsurdSpanHasADefinedResult) {
  // No real stop time comes near, but a broken one must not be undefined behaviour.
  const auto p = ComputeCountdown(0, 1e300);
  EXPECT_GE(p.Minutes, 0);
  EXPECT_LT(p.Minutes, 60);
  const auto n = ComputeCountdown(0, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(n.Hours, 0);
}

// A label that records every write.
class RecordingCaption : public popup::ICaption {
 public:
  explicit RecordingCaption(std::string initial) : text_(std::move(initial)) {}
  rtl::Text Caption() const override { return text_; }
  void SetCaption(const rtl::Text& text) override {
    text_ = text;
    writes.push_back(text);
  }
  std::vector<std::string> writes;

 private:
  std::string text_;
};

struct Row {
  RecordingCaption hours{"00"}, minutes{"00"}, seconds{"00"};
};

// Runs n ticks; the seconds shown after each.
std::vector<std::string> Ticks(Row& row, double& cur, double stop, int n) {
  std::vector<std::string> shown;
  for (int i = 0; i < n; ++i) {
    cur = popup::CountdownTick(cur, stop, row.hours, row.minutes, row.seconds);
    shown.push_back(row.seconds.Caption());
  }
  return shown;
}

TEST(CountdownTick, NinetyMinutesCountDownByTruncatedTenths) {
  Row row;
  double cur = kDay + 0.5;
  const auto shown = Ticks(row, cur, kDay + 0.5625, 4);
  // After the first 100 ms step the span lands just below 5 399 900 ms and is truncated.
  EXPECT_EQ(shown, (std::vector<std::string>{"0.0", "59.8", "59.7", "59.6"}));
  EXPECT_EQ(row.hours.Caption(), "1");
  EXPECT_EQ(row.minutes.Caption(), "29");
}

TEST(CountdownTick, CountsUpAfterTheStop) {
  Row row;
  double cur = kDay + 0.5;
  EXPECT_EQ(Ticks(row, cur, kDay + 0.49999, 3), (std::vector<std::string>{"0.8", "0.9", "1.0"}));
}

TEST(CountdownTick, HoursAndMinutesAreWrittenOnlyWhenTheyChange) {
  Row row;
  // 1 h 1 min 0.3 s ahead: the minute turns over on the fourth tick.
  double cur = kDay + 0.25;
  const double stop = cur + (3600 + 60 + 0.3) / 86400.0;
  Ticks(row, cur, stop, 6);
  EXPECT_EQ(row.hours.writes, (std::vector<std::string>{"1"}));
  EXPECT_EQ(row.minutes.writes, (std::vector<std::string>{"1", "0"}));
  // The seconds on every tick, even when unchanged text would result.
  EXPECT_EQ(row.seconds.writes.size(), 6u);
  // The clock moved on by 100 ms per tick.
  EXPECT_NEAR((cur - (kDay + 0.25)) * 86400000.0, 600.0, 0.01);
}

TEST(CountdownTick, EqualLabelTextIsNotRewritten) {
  Row row;
  row.hours = RecordingCaption("0");
  row.minutes = RecordingCaption("0");
  double cur = kDay;
  Ticks(row, cur, kDay, 1);
  EXPECT_TRUE(row.hours.writes.empty());
  EXPECT_TRUE(row.minutes.writes.empty());
  EXPECT_EQ(row.seconds.writes, (std::vector<std::string>{"0.0"}));
}

}  // namespace
