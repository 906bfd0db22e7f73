// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Errors raised by handlers, the classic integer conversion, and the date and
// time texts in the user's regional formats. No Qt: text is UTF-16 in
// std::u16string, as the windows' QString holds it.

#include <cstdint>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// An error that a handler raises; the default error box shows its message.
class Exception : public std::exception {
 public:
  explicit Exception(std::u16string message);
  const std::u16string& Message() const { return message_; }
  // The message in UTF-8.
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::u16string message_;
  std::string utf8_;
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// "I/O error N", or with a note on what a failure left: "I/O error N; note".
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code, std::u16string_view note = {});
  int ErrorCode;
};

// The classic conversion: leading spaces are skipped, then either an optional
// sign and decimal digits, or a hexadecimal number after "$", "x", "X", "0x" or
// "0X"; nothing may follow, and the value must fit a 32-bit signed integer.
std::optional<std::int32_t> TryStrToInt(std::u16string_view text);
// The same, raising EConvertError "'text' is not a valid integer value", the
// text as QuotedInMessage gives it.
std::int32_t StrToInt(std::u16string_view text);
// Text quoted in a message so that it can neither reorder the message around
// it nor make it too long to show: beyond 64 characters its first 64 and
// "…" (a surrogate pair is never split), and, where it holds a character that
// changes the writing direction, between U+2068 and U+2069 (first-strong
// isolate). Other text is quoted as it is.
std::u16string QuotedInMessage(std::u16string_view text);
std::u16string IntToStr(std::int64_t value);

// Today's date and a time of day in the user's formats: on Linux the locale's
// LC_TIME date (D_FMT) and time (T_FMT) formats, on Windows the short date and
// long time formats of the regional settings.
std::u16string ShortDateString(std::time_t when);
std::u16string LongTimeString(std::time_t when);
// Local time with an explicit strftime format, for a fixed rendering.
std::u16string FormatLocalTime(std::time_t when, const char* strftimeFormat);

// UTF-8 and UTF-16; what cannot be decoded becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view bytes);

// Whether a display to show windows on can be reached: always on Windows and
// macOS; elsewhere DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool DisplayAvailable();
