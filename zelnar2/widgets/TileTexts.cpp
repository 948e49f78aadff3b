/*
 * Formats a deal's numbers for its tile and places labels by text length, counting 7 pixels per
 * character instead of measuring the font.
 */
#include "zelnar2/widgets/TileTexts.h"

#include <string>

#include "platform/rtl/FormatNumber.h"

namespace tile {

namespace {
constexpr int kCharWidth = 7;
}

rtl::Text PriceText(double value) { return rtl::FormatFixed(value, 2); }

int DiscountLeft(const rtl::Text& listPriceText, int listPriceLeft) {
  // "112.00" at left 10 gives 6 * 7 + 10 + 2 = 54.
  return static_cast<int>(listPriceText.size()) * kCharWidth + listPriceLeft + 2;
}

long double Discount(double price, double listPrice) {
  // Division by zero is an error here, never an infinity or NaN on the screen.
  if (listPrice == 0) {
    // Zero by zero has no defined quotient, so it raises a different error from a nonzero price
    // over zero.
    if (price == 0) throw EInvalidOp();
    throw EZeroDivide();
  }
  return 10.0L * static_cast<long double>(price) / static_cast<long double>(listPrice);
}

rtl::Text DiscountText(long double discount) { return rtl::FormatFixed(discount, 1); }

int SoldLeft(const rtl::Text& soldText, int soldCaptionLeft) {
  // "25" before a caption at 100 starts at 100 - 14 - 5 = 81.
  return soldCaptionLeft - static_cast<int>(soldText.size()) * kCharWidth - 5;
}

rtl::Text SoldText(int salesNum) { return std::to_string(salesNum); }

bool InStock(int salesNum, int stock) { return salesNum < stock; }

}  // namespace tile
