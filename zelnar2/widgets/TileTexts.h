#pragma once

#include <stdexcept>

#include "platform/rtl/Text.h"

// The deal tile's texts and the positions that follow from their lengths, without any window.
namespace tile {

// Floating-point division by a zero list price: the run-time errors of the platform, with their
// texts as the user's error box would show them.
class EZeroDivide : public std::runtime_error {
 public:
  EZeroDivide() : std::runtime_error("Floating point division by zero") {}
};
class EInvalidOp : public std::runtime_error {
 public:
  EInvalidOp() : std::runtime_error("Invalid floating point operation") {}
};

// A price or list price with two decimals and the user's decimal separator.
rtl::Text PriceText(double value);

// Left of the discount label: right behind the list price, 7 pixels per character.
int DiscountLeft(const rtl::Text& listPriceText, int listPriceLeft);

// 10 * price / listPrice in extended precision: the price in tenths of the list price.
// A zero list price raises EZeroDivide, or EInvalidOp when the price is zero too.
long double Discount(double price, double listPrice);

// The discount with one decimal.
rtl::Text DiscountText(long double discount);

// Left of the sold count: its text ends 5 pixels before the caption behind it.
int SoldLeft(const rtl::Text& soldText, int soldCaptionLeft);

// Plain decimal, no leading zeros.
rtl::Text SoldText(int salesNum);

// A deal can still be bought while fewer have bought than it offers (signed comparison).
bool InStock(int salesNum, int stock);

}  // namespace tile
