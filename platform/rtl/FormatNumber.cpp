/*
 * Turns a number into fixed-point text by working on its decimal digits. The value is printed once
 * in scientific form, its digits are cut and rounded as a string, and zeros fill the places they
 * do not reach. The shorter overload only supplies the user's separator.
 */
#include "platform/rtl/FormatNumber.h"

#include <QLocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rtl {

Text FormatFixed(long double value, int decimals, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (decimals < 0) decimals = 0;

  // 18 significant digits: d.ddddddddddddddddde±x
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17Le", value);
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::string digits;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;

  // Digits of round(|value| * 10^decimals), half away from zero on the 18-digit value.
  const int keep = exponent + 1 + decimals;
  // 0.125 with two decimals has digits 125... and exponent -1, so keep is 2: "12" stays and the 5
  // after it makes "13", shown as 0.13.
  std::string n;
  if (keep <= 0) {
    // At keep 0 the first digit lies just below the last shown decimal: 0.006 with two decimals
    // gives 0.01. Below that the value is under a tenth of a unit and gives zero.
    n.assign(1, keep == 0 && digits[0] >= '5' ? '1' : '0');
  } else {
    n = digits.substr(0, std::min<size_t>(static_cast<size_t>(keep), digits.size()));
    const bool up = static_cast<size_t>(keep) < digits.size() && digits[keep] >= '5';
    if (static_cast<size_t>(keep) > n.size()) n.append(static_cast<size_t>(keep) - n.size(), '0');
    if (up) {
      int i = static_cast<int>(n.size()) - 1;
      for (; i >= 0 && n[i] == '9'; --i) n[i] = '0';
      // All nines carry into a new digit: 9.99 with one decimal goes from "99" to "100", shown as
      // 10.0.
      if (i < 0) n = "1" + n;
      else ++n[i];
    }
  }
  // Leading zeros go; at least one digit stays before the separator.
  const size_t first = n.find_first_not_of('0');
  const size_t significant = first == std::string::npos ? 0 : n.size() - first;
  const size_t width = std::max(significant, static_cast<size_t>(decimals) + 1);
  Text out;
  out.reserve(width + 2);
  // A value rounded to zero loses its minus: -0.001 with two decimals is 0.00.
  if (negative && significant > 0) out.push_back('-');
  for (size_t i = 0; i < width; ++i) {
    if (i == width - static_cast<size_t>(decimals)) out.push_back(decimalSeparator);
    const size_t fromEnd = width - i;  // 1-based position from the last digit
    out.push_back(fromEnd <= significant ? n[n.size() - fromEnd] : '0');
  }
  return out;
}

char SystemDecimalSeparator() {
  const QString sep = QLocale::system().decimalPoint();
  if (sep.size() == 1 && sep[0].unicode() < 0x80) return static_cast<char>(sep[0].unicode());
  return '.';
}

Text FormatFixed(long double value, int decimals) {
  return FormatFixed(value, decimals, SystemDecimalSeparator());
}

}  // namespace rtl
