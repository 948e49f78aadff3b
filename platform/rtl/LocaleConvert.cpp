#include "platform/rtl/LocaleConvert.h"

#include <QDate>
#include <QTime>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace rtl {
namespace {

[[noreturn]] void Fail(const Text& s, const char* what) {
  throw EConvertError("'" + s + "' is not a valid " + what);
}

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == QChar(0x00A0) || c == QChar(0x3000);
}

// The plain reading: blanks, sign, digits with at most one decimal separator, an exponent, blanks.
bool PlainFloat(const QString& s, const QString& sep, double& value) {
  qsizetype i = 0;
  const qsizetype n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  QByteArray c;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) c += static_cast<char>(s[i++].unicode());
  qsizetype digits = 0;
  while (i < n && s[i] >= u'0' && s[i] <= u'9') c += static_cast<char>(s[i++].unicode()), ++digits;
  if (!sep.isEmpty() && s.mid(i, sep.size()) == sep) {
    i += sep.size();
    c += '.';
    while (i < n && s[i] >= u'0' && s[i] <= u'9')
      c += static_cast<char>(s[i++].unicode()), ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    c += 'e';
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) c += static_cast<char>(s[i++].unicode());
    qsizetype expDigits = 0;
    while (i < n && s[i] >= u'0' && s[i] <= u'9')
      c += static_cast<char>(s[i++].unicode()), ++expDigits;
    if (expDigits == 0) return false;
  }
  while (i < n && IsBlank(s[i])) ++i;
  if (i != n) return false;
  // The text is now in the C form; strtod reads it whatever the process locale says, since the
  // only separator left is '.', and a non-'.' C library locale is not used by Qt programs.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(c.constData(), &end);
  if (end != c.constData() + c.size()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;
  value = v;
  return true;
}

// The structure of the locale's short date format: the field order and the literals between.
struct DateShape {
  char order[3] = {'d', 'M', 'y'};
  bool monthByName = false;
  QString sep[3];  // after field 0, after field 1, after field 2 (trailing); trimmed
};

DateShape ShapeOf(const QString& format) {
  DateShape shape;
  int count = 0;
  QString literal;
  bool haveField = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar ch = format[i];
    if (ch == u'\'') {
      const qsizetype close = format.indexOf(u'\'', i + 1);
      if (close < 0) break;
      literal += close == i + 1 ? QStringLiteral("'") : format.mid(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    if (ch == u'd' || ch == u'M' || ch == u'y') {
      qsizetype run = 1;
      while (i + run < format.size() && format[i + run] == ch) ++run;
      i += run;
      if (ch == u'd' && run >= 3) continue;  // a weekday name, not a field
      if (count < 3) {
        if (haveField) shape.sep[count - 1] = literal.trimmed();
        shape.order[count] = static_cast<char>(ch.unicode());
        if (ch == u'M' && run >= 3) shape.monthByName = true;
        ++count;
        haveField = true;
      }
      literal.clear();
      continue;
    }
    if (ch.isLetter()) {  // other letters (weekday names and the like) are skipped
      ++i;
      continue;
    }
    literal += ch;
    ++i;
  }
  if (count == 3) {
    shape.sep[2] = literal.trimmed();
  } else {
    shape = DateShape();
    shape.sep[0] = shape.sep[1] = QStringLiteral("/");
  }
  return shape;
}

QString TimeSeparatorOf(const QString& format) {
  qsizetype h = format.indexOf(u'h', 0, Qt::CaseInsensitive);
  if (h < 0) return QStringLiteral(":");
  while (h < format.size() && (format[h] == u'h' || format[h] == u'H')) ++h;
  const qsizetype m = format.indexOf(u'm', h);
  if (m < 0) return QStringLiteral(":");
  const QString sep = format.mid(h, m - h).remove(u'\'').trimmed();
  return sep.isEmpty() ? QStringLiteral(":") : sep;
}

// What reading numbers, dates and times takes from a locale. A system locale answers each of these
// by asking the platform again (every month name and every separator is a round trip), so they are
// worked out once per locale and kept: a feed reads a date and four numbers per deal.
struct LocaleParts {
  // Digits 0-9, '.' as the decimal separator and a group separator that is neither: the locale
  // reads plain digits with an optional '.' fraction as any program would.
  bool plainNumbers = false;
  // Digits 0-9 and a group separator that is not one: the locale reads plain digits as they are.
  bool plainDigits = false;
  DateShape shape;
  QString timeSep;
  QString decimalPoint;
  QString am, pm;
  // Every non-empty month name with its month, in the order month by month: long, short,
  // standalone long, standalone short.
  struct MonthName {
    QString name;
    int month;
  };
  std::vector<MonthName> monthNames;
};

LocaleParts PartsFrom(const QLocale& locale) {
  LocaleParts parts;
  parts.shape = ShapeOf(locale.dateFormat(QLocale::ShortFormat));
  parts.timeSep = TimeSeparatorOf(locale.timeFormat(QLocale::ShortFormat));
  parts.decimalPoint = locale.decimalPoint();
  const QString group = locale.groupSeparator();
  parts.plainDigits = locale.zeroDigit() == QStringLiteral("0") &&
                      !(group.size() == 1 && group[0] >= u'0' && group[0] <= u'9');
  parts.plainNumbers = parts.plainDigits && parts.decimalPoint == u'.' && group != u'.';
  parts.am = locale.amText();
  parts.pm = locale.pmText();
  if (parts.shape.monthByName) {
    for (int m = 1; m <= 12; ++m) {
      for (QString name :
           {locale.monthName(m, QLocale::LongFormat), locale.monthName(m, QLocale::ShortFormat),
            locale.standaloneMonthName(m, QLocale::LongFormat),
            locale.standaloneMonthName(m, QLocale::ShortFormat)}) {
        if (name.isEmpty()) continue;
        parts.monthNames.push_back({std::move(name), m});
      }
    }
  }
  return parts;
}

// The parts of the locale asked for. An entry answers only for the same locale data under the
// same name: the system locale is never mistaken for the built-in locale of the same name (their
// formats may differ), nor one built-in locale for another.
const LocaleParts& PartsOf(const QLocale& locale) {
  struct Entry {
    QLocale locale;
    QString name;
    LocaleParts parts;
  };
  thread_local std::vector<std::unique_ptr<Entry>> cache;  // a process reads in few locales
  const QString name = locale.name();
  for (const auto& e : cache)
    if (e->locale == locale && e->name == name) return e->parts;
  if (cache.size() >= 16) cache.clear();  // bounded, whatever a caller does
  cache.push_back(std::make_unique<Entry>(Entry{locale, name, PartsFrom(locale)}));
  return cache.back()->parts;
}

class DateTimeReader {
 public:
  DateTimeReader(const QString& s, const LocaleParts& parts) : s_(s), parts_(parts) {}

  bool Read(TDateTime& result) {
    const DateShape& shape = parts_.shape;
    int day = 0, month = 0, year = 0, yearDigits = 0;
    SkipBlanks();
    for (int k = 0; k < 3; ++k) {
      if (k > 0 && !Separator(shape.sep[k - 1])) return false;
      switch (shape.order[k]) {
        case 'd':
          if (Digits(1, 2, day) == 0) return false;
          break;
        case 'M':
          if (Digits(1, 2, month) == 0 && !(shape.monthByName && MonthName(month))) return false;
          break;
        default:
          yearDigits = Digits(1, 4, year);
          if (yearDigits == 0) return false;
      }
    }
    bool literalAfter = false;
    if (!shape.sep[2].isEmpty()) {
      const qsizetype save = pos_;
      SkipBlanks();
      if (Match(shape.sep[2]))
        literalAfter = true;
      else
        pos_ = save;
    }
    if (yearDigits <= 2) {
      const int base = QDate::currentDate().year() - 50;
      year += base / 100 * 100;
      if (year < base) year += 100;
    }
    if (year < 1 || year > 9999) return false;
    const QDate date(year, month, day);
    if (!date.isValid()) return false;

    long long msecs = 0;
    const bool blanks = SkipBlanks();
    if (pos_ < s_.size()) {
      if (!blanks && !literalAfter) return false;
      if (!Time(msecs)) return false;
      SkipBlanks();
      if (pos_ != s_.size()) return false;
    }
    const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(date));
    const double fraction = static_cast<double>(msecs) / 86400000.0;
    result = days < 0 ? days - fraction : days + fraction;
    return true;
  }

 private:
  bool SkipBlanks() {
    const qsizetype start = pos_;
    while (pos_ < s_.size() && IsBlank(s_[pos_])) ++pos_;
    return pos_ > start;
  }

  bool Match(const QString& literal) {
    if (QStringView(s_).mid(pos_, literal.size()).compare(literal, Qt::CaseInsensitive) != 0)
      return false;
    pos_ += literal.size();
    return true;
  }

  // A blank separator is a run of blanks; another one may have blanks around it.
  bool Separator(const QString& sep) {
    const bool blanks = SkipBlanks();
    if (sep.isEmpty()) return blanks;
    if (!Match(sep)) return false;
    SkipBlanks();
    return true;
  }

  // Reads min..max digits; returns how many were read (0 when fewer than min).
  int Digits(int min, int max, int& value) {
    int count = 0;
    int v = 0;
    while (count < max && pos_ < s_.size() && s_[pos_] >= u'0' && s_[pos_] <= u'9') {
      v = v * 10 + (s_[pos_].unicode() - u'0');
      ++pos_;
      ++count;
    }
    if (count < min) return 0;
    if (pos_ < s_.size() && s_[pos_] >= u'0' && s_[pos_] <= u'9') return 0;  // too many digits
    value = v;
    return count;
  }

  bool MonthName(int& month) {
    // Longest names first, so that a short name does not stop inside a long one.
    int best = 0;
    qsizetype bestLength = 0;
    if (pos_ >= s_.size()) return false;
    for (const auto& [name, m] : parts_.monthNames) {
      if (name.size() <= bestLength) continue;
      if (QStringView(s_).mid(pos_, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
        best = m;
        bestLength = name.size();
      }
    }
    if (best == 0) return false;
    month = best;
    pos_ += bestLength;
    return true;
  }

  bool Time(long long& msecs) {
    const QString& sep = parts_.timeSep;
    int hour = 0, minute = 0, second = 0, milli = 0;
    if (Digits(1, 2, hour) == 0 || !Match(sep) || Digits(1, 2, minute) == 0) return false;
    const qsizetype save = pos_;
    if (Match(sep)) {
      if (Digits(1, 2, second) == 0) return false;
      if (Match(QStringLiteral(".")) || Match(parts_.decimalPoint)) {
        const qsizetype start = pos_;
        if (Digits(1, 3, milli) == 0) return false;
        for (qsizetype d = pos_ - start; d < 3; ++d) milli *= 10;
      }
    } else {
      pos_ = save;
    }
    const qsizetype beforeMarker = pos_;
    SkipBlanks();
    int marker = 0;  // 1 = AM, 2 = PM
    for (const auto& [text, kind] :
         {std::pair{parts_.am, 1}, std::pair{parts_.pm, 2}, std::pair{QStringLiteral("AM"), 1},
          std::pair{QStringLiteral("PM"), 2}}) {
      if (!text.isEmpty() && Match(text)) {
        marker = kind;
        break;
      }
    }
    if (marker == 0) pos_ = beforeMarker;
    if (marker != 0) {
      if (hour < 1 || hour > 12) return false;
      hour = hour % 12 + (marker == 2 ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) return false;
    msecs = ((hour * 60LL + minute) * 60 + second) * 1000 + milli;
    return true;
  }

  const QString s_;
  const LocaleParts& parts_;
  qsizetype pos_ = 0;
};

// Feeds write their numbers as "12", "0" or "46.90": digits without a leading zero (or a single
// zero), at most one '.' with digits after it, short enough to stay exact. A locale with plain
// numbers reads such a text as its plain value; read here directly, without asking the locale.
bool ShortPlainNumber(const Text& s, bool fraction) {
  if (s.empty() || s.size() > 18) return false;
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0 || (i > 1 && s[0] == '0')) return false;
  if (i == s.size()) return true;
  if (!fraction || s[i] != '.' || i + 1 == s.size()) return false;
  for (++i; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

double StrToFloat(const Text& s, const QLocale& locale) {
  if (ShortPlainNumber(s, true) && PartsOf(locale).plainNumbers) {
    double v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error == std::errc() && end == s.data() + s.size()) return v;
  }
  const QString u = FromGbk(s);
  bool ok = false;
  double v = locale.toDouble(u, &ok);
  if (ok && std::isfinite(v)) return v;
  if (PlainFloat(u, locale.decimalPoint(), v) && std::isfinite(v)) return v;
  Fail(s, "floating point value");
}

double StrToFloat(const Text& s) { return StrToFloat(s, QLocale::system()); }

int StrToIntLocale(const Text& s, const QLocale& locale) {
  if (s.size() <= 9 && ShortPlainNumber(s, false) && PartsOf(locale).plainDigits) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
  }
  bool ok = false;
  const int v = locale.toInt(FromGbk(s), &ok);
  if (ok) return v;
  int plain = 0;
  if (TryStrToInt(s, plain)) return plain;
  Fail(s, "integer value");
}

int StrToIntLocale(const Text& s) { return StrToIntLocale(s, QLocale::system()); }

TDateTime StrToDateTime(const Text& s, const QLocale& locale) {
  TDateTime t = 0;
  if (!DateTimeReader(FromGbk(s), PartsOf(locale)).Read(t)) Fail(s, "date and time");
  return t;
}

TDateTime StrToDateTime(const Text& s) { return StrToDateTime(s, QLocale::system()); }

Text DateTimeToStr(TDateTime t, const QLocale& locale) {
  const double whole = std::trunc(t);
  long long ms = std::llround(std::fabs(t - whole) * 86400000.0);
  long long days = static_cast<long long>(whole);
  if (ms >= 86400000LL) {
    ms -= 86400000LL;
    days += t < 0 ? -1 : 1;
  }
  const QDate date = QDate(1899, 12, 30).addDays(days);
  const QString sep = TimeSeparatorOf(locale.timeFormat(QLocale::ShortFormat));
  const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
  const QString text = locale.toString(date, locale.dateFormat(QLocale::ShortFormat)) + u' ' +
                       QStringLiteral("%1%2%3%4%5")
                           .arg(time.hour(), 2, 10, QChar(u'0'))
                           .arg(sep)
                           .arg(time.minute(), 2, 10, QChar(u'0'))
                           .arg(sep)
                           .arg(time.second(), 2, 10, QChar(u'0'));
  return ToGbk(text);
}

Text DateTimeToStr(TDateTime t) { return DateTimeToStr(t, QLocale::system()); }

}  // namespace rtl
