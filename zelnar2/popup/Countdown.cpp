#include "zelnar2/popup/Countdown.h"

#include <cmath>
#include <limits>
#include <string>

namespace popup {
namespace {

// The product rounded to a double, then truncated toward zero into 64 bits. A span too large for
// 64 bits (no real stop time comes near) saturates instead of being undefined.
int64_t Truncated(double span, double unitsPerDay) {
  const double product = span * unitsPerDay;
  if (!(product == product)) return 0;  // NaN
  constexpr double kLimit = 9223372036854775807.0;
  if (product >= kLimit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(product);
}

}  // namespace

TCountdownParts ComputeCountdown(rtl::TDateTime CurTime, rtl::TDateTime StopTime) {
  const double span = CurTime < StopTime ? StopTime - CurTime : CurTime - StopTime;
  TCountdownParts parts;
  // The low 32 bits, as the field holds them.
  parts.Hours = static_cast<int32_t>(static_cast<uint32_t>(Truncated(span, 24.0)));
  parts.Minutes = static_cast<int>(Truncated(span, 1440.0) % 60);
  parts.Seconds = static_cast<int>(Truncated(span, 86400.0) % 60);
  parts.Tenths = static_cast<int>(Truncated(span, 86400000.0) % 1000 / 100);
  return parts;
}

rtl::Text HoursText(const TCountdownParts& parts) { return std::to_string(parts.Hours); }

rtl::Text MinutesText(const TCountdownParts& parts) { return std::to_string(parts.Minutes); }

rtl::Text SecondsText(const TCountdownParts& parts) {
  return std::to_string(parts.Seconds) + "." + std::to_string(parts.Tenths);
}

rtl::TDateTime CountdownTick(rtl::TDateTime CurTime, rtl::TDateTime StopTime, ICaption& hours,
                             ICaption& minutes, ICaption& seconds) {
  const TCountdownParts parts = ComputeCountdown(CurTime, StopTime);
  const rtl::Text h = HoursText(parts);
  if (hours.Caption() != h) hours.SetCaption(h);
  const rtl::Text m = MinutesText(parts);
  if (minutes.Caption() != m) minutes.SetCaption(m);
  seconds.SetCaption(SecondsText(parts));
  return rtl::IncMilliSecond(CurTime, kTickMs);
}

}  // namespace popup
