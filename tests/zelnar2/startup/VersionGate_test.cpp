#include "zelnar2/startup/VersionGate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using startup::kBuiltInVersion;
using startup::SplashCaption;
using startup::VersionSortsAfter;

struct Case {
  std::string server;
  bool after;
};

TEST(VersionSortsAfter, ComparesZeroTerminatedBytesNotNumbers) {
  const Case cases[] = {
      {"3.0.0.0", false},  // equal texts never update
      {"3.0.0.1", true},
      {"3.1", true},  // the first differing byte decides
      {"4", true},
      {"3.0.1", true},
      {"3.0.0", false},    // a proper prefix sorts first
      {"3.0.0.0.", true},  // and a longer text after its prefix
      {"2.9.9.9", false},
      {"10.0.0", false},
      {"", false},
      {"A", true},         // any first byte above '3'
      {"\xA2\xF2", true},  // bytes are unsigned: 0xA2 is above '3'
      {"\x80", true},
      {std::string("3.0.0.0\0"
                   "9",
                   9),
       false},  // the comparison ends at the first zero byte
      {std::string("4\0", 2), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionSortsAfter(c.server, kBuiltInVersion), c.after) << '"' << c.server << '"';
  }
}

TEST(SplashCaption, IsVAndTheTextUpToItsFirstZeroByte) {
  EXPECT_EQ(SplashCaption("3.0.0.0"), "V:3.0.0.0");
  EXPECT_EQ(SplashCaption(""), "V:");
  EXPECT_EQ(SplashCaption("\xA2\xF2"), "V:\xA2\xF2");
  EXPECT_EQ(SplashCaption(std::string("3.1\0x", 5)), "V:3.1");
}

}  // namespace
