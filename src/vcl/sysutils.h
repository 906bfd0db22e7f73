#pragma once

// Errors raised by handlers, the classic integer conversion, and the date and
// time texts in the user's regional formats.

#include <QString>

#include <cstdint>
#include <ctime>
#include <exception>
#include <optional>
#include <string>

// An error that a handler raises; the default error box shows its message.
class Exception : public std::exception {
 public:
  explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
  const QString& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

class EInOutError : public Exception {
 public:
  explicit EInOutError(int code) : Exception(QStringLiteral("I/O error %1").arg(code)), ErrorCode(code) {}
  int ErrorCode;
};

// The classic conversion: leading spaces are skipped, then either an optional
// sign and decimal digits, or a hexadecimal number after "$", "x", "X", "0x" or
// "0X"; nothing may follow, and the value must fit a 32-bit signed integer.
std::optional<std::int32_t> TryStrToInt(const QString& text);
// The same, raising EConvertError "'text' is not a valid integer value".
std::int32_t StrToInt(const QString& text);
QString IntToStr(std::int64_t value);

// Today's date and a time of day in the user's formats: on Linux the locale's
// LC_TIME date (D_FMT) and time (T_FMT) formats, on Windows the short date and
// long time formats of the regional settings.
QString ShortDateString(std::time_t when);
QString LongTimeString(std::time_t when);
// The same with explicit strftime formats, for a fixed rendering.
QString FormatLocalTime(std::time_t when, const char* strftimeFormat);
