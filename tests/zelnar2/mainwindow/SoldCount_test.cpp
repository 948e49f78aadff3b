// Reading the sold-count reply.
#include "zelnar2/mainwindow/SoldCount.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReadSoldCount, Table) {
  // Differs from every count the readable rows expect, so a fallback cannot pass for a parsed
  // number.
  constexpr int kRemembered = 12;
  // Leading blanks are accepted, but anything after the digits, even a line end, gives the
  // fallback; "$1F" is 1*16 + 15 = 31.
  const std::pair<std::string, int> cases[] = {
      {"57", 57},
      {" 57", 57},
      {"   -3", -3},
      {"+8", 8},
      {"$1F", 31},
      {"0x10", 16},
      {"X10", 16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"57\r\n", kRemembered},
      {"57 ", kRemembered},
      {"", kRemembered},
      {"abc", kRemembered},
      {"5 7", kRemembered},
      {"2147483648", kRemembered},
      {"<html>", kRemembered},
  };
  for (const auto& [body, count] : cases) {
    // EXPECT lets later rows run after a mismatch.
    EXPECT_EQ(mainwindow::ReadSoldCount(body, kRemembered), count) << '"' << body << '"';
  }
}

}  // namespace
