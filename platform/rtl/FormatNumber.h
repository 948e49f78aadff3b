#pragma once

#include "platform/rtl/Text.h"

namespace rtl {

// Fixed-point text with the given count of decimals ("%.2f", "%.1f"), no grouping. The value is
// first taken to 18 significant decimal digits, then rounded half away from zero at the last
// shown decimal, so 0.125 shows as 0.13 while 2.675 (stored just below) shows as 2.67.
Text FormatFixed(long double value, int decimals, char decimalSeparator);
// The same with the user's decimal separator (QLocale::system()).
Text FormatFixed(long double value, int decimals);

// The user's decimal separator as one byte ('.' when the locale's is not a single ASCII byte).
char SystemDecimalSeparator();

}  // namespace rtl
