/*
 * Runs one table of texts through both the throwing and the defaulting integer conversion, so the
 * two cannot drift apart on what counts as a number.
 */
#include "platform/rtl/Convert.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
  const char* text;
  std::optional<int> expected;  // nullopt: the text does not convert
};

class StrToIntTest : public ::testing::TestWithParam<Case> {};

TEST_P(StrToIntTest, StrictAndDefaultingFormsAgree) {
  const Case c = GetParam();
  if (c.expected) {
    EXPECT_EQ(rtl::StrToInt(c.text), *c.expected);
    // No row expects -777, so getting it back can only mean that the default was used.
    EXPECT_EQ(rtl::StrToIntDef(c.text, -777), *c.expected);
  } else {
    EXPECT_THROW(rtl::StrToInt(c.text), rtl::EConvertError);
    EXPECT_EQ(rtl::StrToIntDef(c.text, -777), -777);
  }
}

// Blanks may lead but not trail. Hexadecimal covers all 32 bits, so $FFFFFFFF wraps to -1 while
// $100000000 fails; decimal stops at the int limits. The lowest int is written as -2147483647 - 1
// because 2147483648 does not fit in an int.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntTest,
    ::testing::Values(
        // decimal, blanks and signs
        Case{"57", 57}, Case{" 57", 57}, Case{"   57", 57}, Case{"+57", 57}, Case{"-57", -57},
        Case{"0", 0}, Case{"007", 7}, Case{"2147483647", 2147483647},
        Case{"-2147483648", -2147483647 - 1},
        // hexadecimal after "$", "x" or "0x" in either case
        Case{"$1F", 31}, Case{"x1f", 31}, Case{"X1F", 31}, Case{"0x1f", 31}, Case{"0X1F", 31},
        Case{"-$10", -16}, Case{" $ff", 255}, Case{"$FFFFFFFF", -1}, Case{"$7FFFFFFF", 2147483647},
        // failures
        Case{"", std::nullopt}, Case{" ", std::nullopt}, Case{"+", std::nullopt},
        Case{"57\n", std::nullopt}, Case{"57\r\n", std::nullopt}, Case{"57 ", std::nullopt},
        Case{"5 7", std::nullopt}, Case{"- 5", std::nullopt}, Case{"abc", std::nullopt},
        Case{"\t57", std::nullopt}, Case{"2147483648", std::nullopt},
        Case{"-2147483649", std::nullopt}, Case{"99999999999999999999", std::nullopt},
        Case{"$", std::nullopt}, Case{"0x", std::nullopt}, Case{"$1G", std::nullopt},
        Case{"$100000000", std::nullopt}, Case{"5.0", std::nullopt}, Case{"1e3", std::nullopt}));

TEST(StrToInt, ErrorTextNamesTheInput) {
  try {
    rtl::StrToInt("abc");
    FAIL() << "no error raised";
  } catch (const rtl::EConvertError& e) {
    // Only the presence of the input is checked, so the rest of the wording may change freely.
    EXPECT_NE(std::string(e.what()).find("abc"), std::string::npos);
  }
}

}  // namespace
