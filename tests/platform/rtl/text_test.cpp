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

// The quick way from UTF-8 must give what the general way gives, character by character and in
// texts that mix them, including characters GBK does not hold and sequences that are no UTF-8.
TEST(Gbk, Utf8ConvertsAsTheGeneralWay) {
  const auto general = [](const std::string& utf8) {
    return rtl::ToGbk(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  };
  std::string all;
  for (char32_t code = 1; code <= 0xFFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const std::string one = QString::fromUcs4(&code, 1).toStdString();
    ASSERT_EQ(rtl::Utf8ToGbk(one.data(), one.size()), general(one)) << static_cast<int>(code);
    if (code % 7 == 0) all += one;
  }
  EXPECT_EQ(rtl::Utf8ToGbk(all.data(), all.size()), general(all));
  for (const std::string& text :
       {std::string(""), std::string("plain"), std::string("好物小铺 T恤 ￥46.90 한 €"),
        std::string("a😀b中"), std::string("\xe4\xb8"), std::string("x\xe4\xb8\xadz\xff"),
        std::string("\xc0\x80\xe0\x80\x80"), std::string("\xed\xa0\x80"),
        std::string("\xf0\x9f\x98\x80")}) {
    EXPECT_EQ(rtl::Utf8ToGbk(text.data(), text.size()), general(text)) << text;
  }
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
