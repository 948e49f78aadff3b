#pragma once

#include <QLocale>

#include "platform/rtl/Convert.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"

namespace rtl {

// Conversions driven by the user's regional settings. Each takes the locale explicitly; the
// overload without one uses QLocale::system(). All raise EConvertError on a text they do not
// read, the empty text included.

// Decimal number: first the locale's own reading (its decimal separator and group separator,
// blanks around the number ignored), then a plain reading with the same decimal separator:
// [blanks][sign]digits[sep digits][e[sign]digits][blanks], or sep digits alone. A value that does
// not fit a 64-bit floating-point number (or is not finite) fails.
double StrToFloat(const Text& s, const QLocale& locale);
double StrToFloat(const Text& s);

// Whole number: the locale's reading (group separators and blanks allowed), then the plain
// reading of TryStrToInt (hexadecimal after "$", "x" or "0x"). Outside the 32-bit range fails.
int StrToIntLocale(const Text& s, const QLocale& locale);
int StrToIntLocale(const Text& s);

// Date and optional time of day. The date is three fields in the order of the locale's short date
// format, separated by that format's separator (blanks around it allowed; a blank separator is
// any run of blanks): day and month of one or two digits (the month also by its name when the
// format writes it as a name, either case), the year of one to four digits, where one or two
// digits take the year within 50 years of today. Then, after one or more blanks, an optional time
// H<sep>mm[<sep>ss[.zzz]] with the locale's time separator, followed by an optional AM/PM marker
// (the locale's own or "AM"/"PM", either case; hours 1 to 12 then). Blanks may lead and trail.
TDateTime StrToDateTime(const Text& s, const QLocale& locale);
TDateTime StrToDateTime(const Text& s);

// The form that StrToDateTime reads back: the date as the locale's short date format writes it,
// one blank, then HH<sep>mm<sep>ss in 24 hours with the locale's time separator.
Text DateTimeToStr(TDateTime t, const QLocale& locale);
Text DateTimeToStr(TDateTime t);

}  // namespace rtl
