/*
 * Formats the popup's numbers and derives the sold count's position and the stock state from plain
 * values, keeping no state.
 */
#include "zelnar2/popup/PopupTexts.h"

#include <string>

#include "platform/rtl/FormatNumber.h"
#include "zelnar2/widgets/TileTexts.h"

namespace popup {

rtl::Text MoneyText(double value) { return rtl::FormatFixed(value, 2); }

rtl::Text DiscountText(double price, double listPrice) {
  return rtl::FormatFixed(tile::Discount(price, listPrice), 1);
}

rtl::Text SavingText(double price, double listPrice) {
  return rtl::FormatFixed(static_cast<long double>(listPrice) - price, 2);
}

rtl::Text SoldText(int salesNum) { return std::to_string(salesNum); }

// The text "120" before a caption at 200 starts at 200 - 36 - 7 = 157.
int SoldLeft(const rtl::Text& soldText, int captionLeft) {
  return captionLeft - 12 * static_cast<int>(soldText.size()) - 7;
}

// Equal counts mean sold out: 5 sold of 5 gives false.
bool InStock(int salesNum, int stock) { return stock > salesNum; }

}  // namespace popup
