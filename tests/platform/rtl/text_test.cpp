#include "platform/rtl/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Gbk, RoundTripsChineseTexts) {
  const QString title = QString::fromUtf8("系统升级提示");
  const rtl::Text bytes = rtl::ToGbk(title);
  EXPECT_EQ(bytes, "\xCF\xB5\xCD\xB3\xC9\xFD\xBC\xB6\xCC\xE1\xCA\xBE");
  EXPECT_EQ(rtl::FromGbk(bytes), title);
}

TEST(Gbk, ProgramTitleEndsWithRomanTwo) {
  EXPECT_EQ(rtl::ToGbk(QString::fromUtf8("ZelnarⅡ")), "Zelnar\xA2\xF2");
}

TEST(Gbk, CharacterOutsideGbkBecomesQuestionMark) {
  // An emoji and a Hangul syllable have no GBK form.
  EXPECT_EQ(rtl::ToGbk(QString::fromUtf8("a😀b")), "a?b");
  EXPECT_EQ(rtl::ToGbk(QString::fromUtf8("x한")), "x?");
}

TEST(Gbk, AsciiIsUnchanged) {
  EXPECT_EQ(rtl::ToGbk(QStringLiteral("http://x/a.jpg?q=1")), "http://x/a.jpg?q=1");
  EXPECT_EQ(rtl::FromGbk(""), QString());
}

}  // namespace
