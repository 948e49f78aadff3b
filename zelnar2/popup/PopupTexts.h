#pragma once

#include "platform/rtl/Text.h"

// The popup's number texts and the positions that follow from them, without any window.
namespace popup {

// "%.2f" with the user's decimal separator: prices, list prices and the saving.
rtl::Text MoneyText(double value);
// 10 * price / listPrice with one decimal: the price in tenths of the list price. A zero list
// price raises, as it does on the tile.
rtl::Text DiscountText(double price, double listPrice);
// listPrice - price with two decimals; negative when the price is above the list price.
rtl::Text SavingText(double price, double listPrice);
// The sold count in plain decimal.
rtl::Text SoldText(int salesNum);
// Left edge of the sold count: 12 pixels per character, ending 7 pixels before its caption.
int SoldLeft(const rtl::Text& soldText, int captionLeft);
// In stock while fewer have bought than the deal offers (signed comparison).
bool InStock(int salesNum, int stock);

}  // namespace popup
