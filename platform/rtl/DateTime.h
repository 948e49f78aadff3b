#pragma once

#include <QDateTime>

namespace rtl {

// Days since 1899-12-30 00:00 local time; the fraction is the time of day.
using TDateTime = double;

// t plus n milliseconds, computed as (t * 86400000 + n) / 86400000 in extended precision and
// stored as a 64-bit value: the step that the program's clocks take.
TDateTime IncMilliSecond(TDateTime t, long long n);

// Local date-time conversions.
TDateTime ToTDateTime(const QDateTime& local);
QDateTime FromTDateTime(TDateTime t);
TDateTime Now();

}  // namespace rtl
