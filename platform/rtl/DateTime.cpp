/*
 * Steps day-count times by milliseconds and maps them to and from Qt's local date-times, counting
 * from one shared epoch.
 */
#include "platform/rtl/DateTime.h"

#include <cmath>

namespace rtl {
namespace {
constexpr long double kMsPerDay = 86400000.0L;
const QDate kEpoch(1899, 12, 30);
}  // namespace

TDateTime IncMilliSecond(TDateTime t, long long n) {
  return static_cast<TDateTime>((static_cast<long double>(t) * kMsPerDay + n) / kMsPerDay);
}

TDateTime ToTDateTime(const QDateTime& local) {
  const QDateTime l = local.toLocalTime();
  return static_cast<TDateTime>(kEpoch.daysTo(l.date())) +
         static_cast<TDateTime>(l.time().msecsSinceStartOfDay()) / 86400000.0;
}

QDateTime FromTDateTime(TDateTime t) {
  // Floor, not truncation: -0.25 is day -1 plus 0.75, so 18:00 on 1899-12-29.
  const double days = std::floor(t);
  const double frac = t - days;
  const qint64 ms = std::llround(frac * 86400000.0);
  // Rounding can give a full 86400000 ms, which addMSecs carries into the next day.
  return QDateTime(kEpoch.addDays(static_cast<qint64>(days)), QTime(0, 0)).addMSecs(ms);
}

TDateTime Now() { return ToTDateTime(QDateTime::currentDateTime()); }

}  // namespace rtl
