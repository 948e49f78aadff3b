#include "platform/rtl/Text.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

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

// Each conversion stands on its own, as with a decoder made for it: a text cut inside a
// character leaves nothing behind for the next one.
TEST(Gbk, EachTextDecodesOnItsOwn) {
  const char* const texts[] = {"\xCF", "\xB5\xCD\xB3", "\xB5", "a\xCF", "\xB5", "\xCF\xB5", "\xCD"};
  for (const char* text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    QStringDecoder fresh("GBK");
    const QString expected = fresh.decode(QByteArrayView(text));
    EXPECT_EQ(rtl::FromGbk(text), expected);
  }
  EXPECT_EQ(rtl::FromGbk("\xCF\xB5"), QString::fromUtf8("系"));
}
