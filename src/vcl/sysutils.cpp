/*
 * Converts text to 32-bit integers and back, and renders times in the user's regional formats. The
 * throwing conversion rests on the optional one, so both accept exactly the same input. Outside
 * Windows the date and time texts pass a format from the C locale to the strftime helper; on
 * Windows they go through QLocale instead.
 */
#include "vcl/sysutils.h"

#include <limits>

#if defined(_WIN32)
#include <QDateTime>
#include <QLocale>
#else
#include <langinfo.h>
#endif

std::optional<std::int32_t> TryStrToInt(const QString& text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && text[i] == u' ') ++i;
  if (i == n) return std::nullopt;

  auto hexValue = [](QChar c) -> int {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
  };

  const QChar c = text[i];
  bool hex = false;
  // A bare "x" counts as a prefix but a bare "0" does not: "0" alone goes on as a decimal number.
  // A sign is looked for only on the decimal path, so "-$10" is refused.
  if (c == u'$' || c == u'x' || c == u'X') {
    hex = true;
    ++i;
  } else if (c == u'0' && i + 1 < n && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }

  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (hex) {
    if (i == n) return std::nullopt;
    std::int64_t v = 0;
    for (; i < n; ++i) {
      const int d = hexValue(text[i]);
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
      // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
      // "$7FFFFFFF" is the largest accepted; "$80000000" is refused rather than wrapped to a
      // negative number.
      if (v > kMax) return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
  }

  bool negative = false;
  if (text[i] == u'+' || text[i] == u'-') {
    negative = text[i] == u'-';
    ++i;
  }
  if (i == n) return std::nullopt;
  std::int64_t v = 0;
  for (; i < n; ++i) {
    const char16_t u = text[i].unicode();
    if (u < u'0' || u > u'9') return std::nullopt;
    v = v * 10 + (u - u'0');
    // One more than the maximum is let through for now, since the sign is applied after the loop:
    // "-2147483648" becomes valid, while "2147483648" fails the check below.
    if (v > kMax + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > kMax) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::int32_t StrToInt(const QString& text) {
  if (const auto v = TryStrToInt(text)) return *v;
  throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

QString IntToStr(std::int64_t value) { return QString::number(value); }

QString FormatLocalTime(std::time_t when, const char* strftimeFormat) {
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &when);
#else
  localtime_r(&when, &tm);
#endif
  char buf[256];
  // strftime gives 0 when the result does not fit the buffer, and the text is then empty.
  const std::size_t len = std::strftime(buf, sizeof buf, strftimeFormat, &tm);
  return QString::fromLocal8Bit(buf, static_cast<qsizetype>(len));
}

#if defined(_WIN32)
QString ShortDateString(std::time_t when) {
  return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(when).date(), QLocale::ShortFormat);
}
QString LongTimeString(std::time_t when) {
  return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(when).time(), QLocale::LongFormat);
}
#else
QString ShortDateString(std::time_t when) { return FormatLocalTime(when, nl_langinfo(D_FMT)); }
QString LongTimeString(std::time_t when) { return FormatLocalTime(when, nl_langinfo(T_FMT)); }
#endif
