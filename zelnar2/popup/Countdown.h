#pragma once

#include <cstdint>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"

// The popup's countdown to a deal's stop time, on a clock of its own that never reads the system
// clock: it advances by exactly kTickMs per tick.
namespace popup {

struct TCountdownParts {
  int32_t Hours = 0;  // not reduced modulo 24: three days and two hours are 74
  int Minutes = 0;
  int Seconds = 0;
  int Tenths = 0;
};

// The time between the two moments, whichever comes first. Every unit is taken from the span by
// itself (span times the unit's count per day, truncated), never carried down from a larger one.
TCountdownParts ComputeCountdown(rtl::TDateTime CurTime, rtl::TDateTime StopTime);

// Shortest decimal forms: hours "74", minutes "5", seconds with tenths "7.8".
rtl::Text HoursText(const TCountdownParts& parts);
rtl::Text MinutesText(const TCountdownParts& parts);
rtl::Text SecondsText(const TCountdownParts& parts);

// A text control of the countdown row, as the tick sees it.
class ICaption {
 public:
  virtual ~ICaption() = default;
  virtual rtl::Text Caption() const = 0;
  virtual void SetCaption(const rtl::Text& text) = 0;
};

// One tick: shows the time left at CurTime, then returns CurTime advanced by 100 ms. Hours and
// minutes are written only when their text changes, so that only the seconds repaint each tick.
rtl::TDateTime CountdownTick(rtl::TDateTime CurTime, rtl::TDateTime StopTime, ICaption& hours,
                             ICaption& minutes, ICaption& seconds);

// The clock's step per tick, in milliseconds: the popup's countdown and the main window's program
// clock alike.
inline constexpr int kTickMs = 100;

}  // namespace popup
