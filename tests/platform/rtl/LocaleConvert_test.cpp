#include "platform/rtl/LocaleConvert.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

rtl::Text Gbk(const char* utf8) { return rtl::ToGbk(QString::fromUtf8(utf8)); }

struct FloatCase {
  const char* locale;
  const char* text;
  bool ok;
  double value;
};

TEST(LocaleConvert, StrToFloatTable) {
  const FloatCase cases[] = {
      {"en_US", "29.90", true, 29.9}, {"en_US", "1,234.5", true, 1234.5},
      {"en_US", " 3.5 ", true, 3.5},  {"en_US", "-0.125", true, -0.125},
      {"en_US", "1e3", true, 1000},   {"en_US", ".5", true, 0.5},
      {"de_DE", "29,90", true, 29.9}, {"de_DE", "1.234,5", true, 1234.5},
      {"fr_FR", "59,8", true, 59.8},  {"C", "0.13", true, 0.13},
      {"de_DE", "29.90", false, 0},   {"en_US", "29,90", false, 0},
      {"en_US", "", false, 0},        {"en_US", "   ", false, 0},
      {"en_US", "abc", false, 0},     {"en_US", "12abc", false, 0},
      {"en_US", "1e400", false, 0},   {"en_US", "nan", false, 0},
      {"en_US", "inf", false, 0},     {"en_US", "1.2.3", false, 0},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "'");
    const QLocale locale(QString::fromLatin1(c.locale));
    if (c.ok) {
      EXPECT_DOUBLE_EQ(rtl::StrToFloat(c.text, locale), c.value);
    } else {
      EXPECT_THROW(rtl::StrToFloat(c.text, locale), rtl::EConvertError);
    }
  }
}

TEST(LocaleConvert, StrToIntTable) {
  const struct {
    const char* locale;
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"en_US", "100", true, 100},       {"en_US", " 42 ", true, 42},
      {"en_US", "1,234", true, 1234},    {"de_DE", "1.234", true, 1234},
      {"en_US", "-5", true, -5},         {"en_US", "$1F", true, 31},  // the plain reading's hex
      {"en_US", "0x10", true, 16},       {"en_US", "2147483647", true, 2147483647},
      {"en_US", "2147483648", false, 0}, {"en_US", "", false, 0},
      {"en_US", "12a", false, 0},        {"en_US", "1.5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "'");
    const QLocale locale(QString::fromLatin1(c.locale));
    if (c.ok) {
      EXPECT_EQ(rtl::StrToIntLocale(c.text, locale), c.value);
    } else {
      EXPECT_THROW(rtl::StrToIntLocale(c.text, locale), rtl::EConvertError);
    }
  }
}

rtl::TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) +
         (((h * 60.0 + mi) * 60 + s) * 1000 + ms) / 86400000.0;
}

TEST(LocaleConvert, StrToDateTimeTable) {
  const struct {
    const char* locale;
    const char* text;  // UTF-8
    bool ok;
    rtl::TDateTime value;
  } cases[] = {
      // month/day/year, with and without seconds, 12-hour markers, two-digit years
      {"en_US", "3/5/2025 14:30", true, At(2025, 3, 5, 14, 30)},
      {"en_US", " 03/05/2025  14:30:15 ", true, At(2025, 3, 5, 14, 30, 15)},
      {"en_US", "3/5/2025 14:30:15.25", true, At(2025, 3, 5, 14, 30, 15, 250)},
      {"en_US", "3/5/25 2:30 PM", true, At(2025, 3, 5, 14, 30)},
      {"en_US", "3/5/2025 12:05 am", true, At(2025, 3, 5, 0, 5)},
      {"en_US", "12/31/2025", true, At(2025, 12, 31)},
      {"en_US", "3 / 5 / 2025", true, At(2025, 3, 5)},
      // day.month.year and year/month/day orders, other separators
      {"de_DE", "05.03.2025 14:30:15", true, At(2025, 3, 5, 14, 30, 15)},
      {"de_DE", "5.3.25", true, At(2025, 3, 5)},
      {"zh_CN", "2025/3/5 9:05", true, At(2025, 3, 5, 9, 5)},
      {"zh_CN", "2025/3/5 2:30 下午", true, At(2025, 3, 5, 14, 30)},
      {"nl_NL", "05-03-2025 23:59:59", true, At(2025, 3, 5, 23, 59, 59)},
      {"fi_FI", "5.3.2025 14.30", true, At(2025, 3, 5, 14, 30)},
      // a short format that writes the month by name reads the name or the number
      {"C", "5 Mar 2025 14:30:00", true, At(2025, 3, 5, 14, 30)},
      {"C", "5 march 2025", true, At(2025, 3, 5)},
      {"C", "5 MAR 2025", true, At(2025, 3, 5)},
      {"C", "5 SEPTEMBER 2025 1:02", true, At(2025, 9, 5, 1, 2)},  // the longest name that fits
      {"C", "5 sept 2025", false, 0},
      {"C", "5 3 2025 08:00", true, At(2025, 3, 5, 8)},
      // rejected
      {"en_US", "", false, 0},
      {"en_US", "5.3.2025", false, 0},  // another locale's separator
      {"de_DE", "3/5/2025", false, 0},
      {"en_US", "13/5/2025", false, 0},  // month 13
      {"en_US", "2/29/2025", false, 0},  // no such day
      {"en_US", "3/5", false, 0},        // the year is required
      {"en_US", "3/5/2025 24:00", false, 0},
      {"en_US", "3/5/2025 14:60", false, 0},
      {"en_US", "3/5/2025 13:00 PM", false, 0},
      {"en_US", "3/5/2025T14:30", false, 0},
      {"en_US", "3/5/2025 14", false, 0},
      {"en_US", "3/5/2025 14:30 tomorrow", false, 0},
      {"en_US", "3/5/20255", false, 0},
      {"en_US", "tomorrow", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "'");
    const QLocale locale(QString::fromLatin1(c.locale));
    if (c.ok) {
      EXPECT_NEAR(rtl::StrToDateTime(Gbk(c.text), locale), c.value, 1e-9);
    } else {
      EXPECT_THROW(rtl::StrToDateTime(Gbk(c.text), locale), rtl::EConvertError);
    }
  }
}

// One or two year digits take the year within 50 years of today.
TEST(LocaleConvert, TwoDigitYearsCloseToToday) {
  const QLocale us(QStringLiteral("en_US"));
  const int year = QDate::currentDate().year();
  for (const int target : {year - 49, year - 1, year, year + 10, year + 49}) {
    SCOPED_TRACE(target);
    const rtl::Text text = "1/1/" + std::to_string(target % 100);
    EXPECT_NEAR(rtl::StrToDateTime(text, us), At(target, 1, 1), 1e-9);
  }
}

// What the demo vendor site writes must read back to the same second in every locale.
TEST(LocaleConvert, DateTimeToStrReadsBack) {
  const rtl::TDateTime t = At(2031, 11, 7, 21, 4, 9);
  for (const char* name : {"C", "en_US", "en_GB", "de_DE", "fr_FR", "zh_CN", "ja_JP", "ru_RU",
                           "nl_NL", "fi_FI", "ko_KR", "hu_HU"}) {
    SCOPED_TRACE(name);
    const QLocale locale(QString::fromLatin1(name));
    const rtl::Text text = rtl::DateTimeToStr(t, locale);
    EXPECT_NEAR(rtl::StrToDateTime(text, locale), t, 1e-9) << rtl::FromGbk(text).toStdString();
  }
  EXPECT_EQ(rtl::DateTimeToStr(t, QLocale(QStringLiteral("de_DE"))), "07.11.31 21:04:09");
}

// What a locale says about dates is kept once worked out: each reading still follows the locale
// it is given, whatever locale was read before, and the system locale reads as itself.
TEST(LocaleConvert, EachDateReadFollowsItsOwnLocale) {
  const QLocale us(QStringLiteral("en_US")), de(QStringLiteral("de_DE")), c(QLocale::c());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_NEAR(rtl::StrToDateTime("3/5/2025 2:30 PM", us), At(2025, 3, 5, 14, 30), 1e-9);
    EXPECT_THROW(rtl::StrToDateTime("3/5/2025", de), rtl::EConvertError);
    EXPECT_NEAR(rtl::StrToDateTime("05.03.2025 14:30", de), At(2025, 3, 5, 14, 30), 1e-9);
    EXPECT_THROW(rtl::StrToDateTime("05.03.2025", us), rtl::EConvertError);
    EXPECT_NEAR(rtl::StrToDateTime("5 Mar 2025", c), At(2025, 3, 5), 1e-9);
    EXPECT_THROW(rtl::StrToDateTime("5 Mar 2025", us), rtl::EConvertError);
  }
  const rtl::TDateTime t = At(2031, 11, 7, 21, 4, 9);
  const rtl::Text systemText = rtl::DateTimeToStr(t);
  EXPECT_NEAR(rtl::StrToDateTime(systemText), t, 1e-9);
  EXPECT_NEAR(rtl::StrToDateTime(systemText, QLocale::system()), t, 1e-9);
}

}  // namespace

// Plain numbers as feeds write them read exactly as the locale itself reads them, in every kind of
// locale (a '.' or ',' decimal separator, '.' as the group separator, other digits), the system
// locale included; where the locale does not read them, they fail or take the plain reading.
TEST(LocaleConvert, PlainNumbersReadAsTheLocaleReadsThem) {
  const char* const texts[] = {
      "0",        "7",       "97",  "103", "46.90",    "0.5",       "1234.5", "1234567.25",
      "99999999", "2000.00", "007", "1.",  "12345678", "123456789", "0.1",    "3.14159265358979"};
  for (const QLocale& locale :
       {QLocale::system(), QLocale::c(), QLocale(QStringLiteral("en_US")),
        QLocale(QStringLiteral("de_DE")), QLocale(QStringLiteral("de_CH")),
        QLocale(QStringLiteral("fr_FR")), QLocale(QStringLiteral("zh_CN")),
        QLocale(QStringLiteral("ar_EG")), QLocale(QStringLiteral("hi_IN"))}) {
    for (const char* text : texts) {
      SCOPED_TRACE(locale.name().toStdString() + " '" + text + "'");
      bool ok = false;
      const double d = locale.toDouble(QString::fromLatin1(text), &ok);
      if (ok) {
        EXPECT_EQ(rtl::StrToFloat(text, locale), d);
      } else if (locale.decimalPoint() != u'.') {  // nor the plain reading with its separator
        EXPECT_THROW(rtl::StrToFloat(text, locale), rtl::EConvertError);
      }
      const int i = locale.toInt(QString::fromLatin1(text), &ok);
      if (ok) {
        EXPECT_EQ(rtl::StrToIntLocale(text, locale), i);
      }
    }
  }
}
