#pragma once

#include <stdexcept>

#include "platform/rtl/Text.h"

namespace rtl {

// Raised by the strict conversions; its text is what the user would see in an error box.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text to a signed 32-bit integer: blanks before the number skipped, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x" (either case). Nothing may follow.
// An empty text, any other character or a decimal value outside the 32-bit range fails.
bool TryStrToInt(const Text& s, int& value);
// Strict form: raises EConvertError.
int StrToInt(const Text& s);
// Defaulting form: returns def when the text does not convert.
int StrToIntDef(const Text& s, int def);

}  // namespace rtl
