/*
 * Reads signed 32-bit integers from text, decimal or hexadecimal. One pass settles blanks, sign
 * and base before any digit counts, and the output is written only on success. The strict and
 * defaulting forms differ only in how they answer a failure.
 */
#include "platform/rtl/Convert.h"

#include <cstdint>

namespace rtl {

bool TryStrToInt(const Text& s, int& value) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return false;

  if (hex) {
    // Hexadecimal takes up to 32 bits, which then read as a signed number ($FFFFFFFF is -1).
    uint32_t u = 0;
    for (; i < n; ++i) {
      const char c = s[i];
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else return false;
      // Checked before the shift, since a ninth significant digit would push the top one out;
      // leading zeros cost nothing.
      if (u > 0x0FFFFFFFu) return false;
      u = (u << 4) | d;
    }
    const int32_t v = static_cast<int32_t>(u);
    // Unsigned subtraction wraps where negating the lowest int would overflow; -$FFFFFFFF gives 1.
    value = negative ? static_cast<int>(0u - u) : v;
    return true;
  }

  int64_t v = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // One past the largest int still passes here, so that -2147483648 can be read; without a minus
    // it fails below.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(const Text& s) {
  int v = 0;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
  return v;
}

int StrToIntDef(const Text& s, int def) {
  int v = 0;
  return TryStrToInt(s, v) ? v : def;
}

}  // namespace rtl
