// SPDX-License-Identifier: GPL-3.0-or-later
#include "sys/sysutils.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <langinfo.h>
#endif

// Builds the error texts, numbers, date and time texts and encodings that the rest of the program
// shows. Text is UTF-16 inside and becomes UTF-8 through ToUtf8, which an Exception calls once
// while it is constructed, so that what() can hand out a stored pointer without throwing; this
// relies on message_ being declared before utf8_. StrToInt wraps TryStrToInt and turns a refusal
// into an EConvertError whose quoted input passes through QuotedInMessage. Dates go from time_t
// through local time to the platform's formatter, and strftime's bytes are then decoded by
// FromLocaleBytes, or by FromUtf8 when that fails.
Exception::Exception(std::u16string message) : message_(std::move(message)), utf8_(ToUtf8(message_)) {}

// An empty note leaves out the "; " as well, so code 103 alone reads "I/O error 103".
EInOutError::EInOutError(int code, std::u16string_view note)
    : Exception(u"I/O error " + IntToStr(code) + (note.empty() ? u"" : u"; " + std::u16string(note))),
      ErrorCode(code) {}

std::optional<std::int32_t> TryStrToInt(std::u16string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == u' ') ++i;
  if (i == n) return std::nullopt;

  auto hexValue = [](char16_t u) -> int {
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
  };

  const char16_t c = text[i];
  bool hex = false;
  // A sign is looked for only on the decimal path, so "-$10" and "$-10" are both refused. A plain
  // "0" has no x after it and stays decimal.
  if (c == u'$' || c == u'x' || c == u'X') {
    hex = true;
    ++i;
  } else if (c == u'0' && i + 1 < n && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }

  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (hex) {
    // A prefix without digits, such as "$" or "0x", is no number.
    if (i == n) return std::nullopt;
    std::int64_t v = 0;
    for (; i < n; ++i) {
      const int d = hexValue(text[i]);
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
      // Checked after each digit, so v never comes near the 64-bit limit however long the text is.
      // "$7FFFFFFF" passes; "$80000000" is refused rather than wrapped to a negative value.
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
    const char16_t u = text[i];
    if (u < u'0' || u > u'9') return std::nullopt;
    v = v * 10 + (u - u'0');
    // One more than the maximum is let through here because the sign is not applied yet:
    // "-2147483648" is valid, while "2147483648" fails the check after the negation.
    if (v > kMax + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > kMax) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Characters that change the direction in which the text around them is
// drawn: the directional marks, embeddings, overrides and isolates, and the
// letters of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko
// and their neighbours and presentation forms, and those beyond the basic
// plane, seen by their high surrogates).
bool ChangesDirection(char16_t c) {
  // Works on single UTF-16 units. The four high surrogates at the end cover U+10800 to U+10FFF and
  // U+1E800 to U+1EFFF.
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || c == 0xD802 || c == 0xD803 || c == 0xD83A || c == 0xD83B;
}

}  // namespace

std::u16string QuotedInMessage(std::u16string_view text) {
  constexpr std::size_t kShown = 64;
  std::u16string shown(text.substr(0, kShown));
  if (text.size() > kShown) {
    // The cut counts UTF-16 units, so it may fall inside a pair; the stranded first half is
    // dropped and 63 units remain before the ellipsis.
    if (IsHighSurrogate(shown.back())) shown.pop_back();
    shown += u'\u2026';
  }
  // Looks at the shortened text, so a direction change beyond the cut adds no isolates.
  for (char16_t c : shown)
    if (ChangesDirection(c)) return u'\u2068' + shown + u'\u2069';
  return shown;
}

std::int32_t StrToInt(std::u16string_view text) {
  if (const auto v = TryStrToInt(text)) return *v;
  std::u16string message = u"'";
  message += QuotedInMessage(text);
  message += u"' is not a valid integer value";
  throw EConvertError(std::move(message));
}

std::u16string IntToStr(std::int64_t value) {
  // Digits from the right, on the magnitude as unsigned so that the most
  // negative value has one too.
  std::uint64_t m = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The longest result, "-9223372036854775808", takes 20 units.
  char16_t buf[24];
  char16_t* p = buf + sizeof buf / sizeof buf[0];
  // The body runs at least once, so that 0 gives "0" and not an empty text.
  do {
    *--p = static_cast<char16_t>(u'0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (value < 0) *--p = u'-';
  return std::u16string(p, buf + sizeof buf / sizeof buf[0]);
}

namespace {

// Splits a code point beyond the basic plane into a pair: U+1F600 less 0x10000 is 0xF600, giving
// 0xD83D and 0xDE00. Surrogate values and values past U+10FFFF become U+FFFD.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out.push_back(u'\uFFFD');
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Bytes in the C library's current multibyte encoding (what strftime gives);
// nothing when they are not valid in it.
std::optional<std::u16string> FromLocaleBytes(std::string_view bytes) {
  std::u16string out;
  std::mbstate_t state{};
  std::size_t i = 0;
  while (i < bytes.size()) {
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, bytes.data() + i, bytes.size() - i, &state);
    // -1 means an invalid sequence, -2 one that is cut off at the end; either rejects the whole
    // text, so that the caller can try UTF-8 instead.
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return std::nullopt;
    // A null character reports length 0; without this stop, i would never advance.
    if (n == 0) break;
    // A two-byte wchar_t already holds a UTF-16 unit; a wider one is taken as a whole code point.
    if constexpr (sizeof(wchar_t) == 2) out.push_back(static_cast<char16_t>(wc));
    else AppendCodePoint(out, static_cast<char32_t>(wc));
    i += n;
  }
  return out;
}

#if defined(_WIN32)
// tm counts years from 1900 and months from 0, SYSTEMTIME uses the full year and months from 1;
// both number weekdays from Sunday as 0.
SYSTEMTIME LocalSystemTime(std::time_t when) {
  std::tm tm{};
  localtime_s(&tm, &when);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  return st;
}
#endif

}  // namespace

std::u16string FormatLocalTime(std::time_t when, const char* strftimeFormat) {
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &when);
#else
  localtime_r(&when, &tm);
#endif
  char buf[256];
  // strftime returns 0 when the result does not fit the buffer; the text is then empty.
  const std::size_t len = std::strftime(buf, sizeof buf, strftimeFormat, &tm);
  const std::string_view bytes(buf, len);
  // Qt switches a non-UTF-8 locale's character type to UTF-8 at start-up,
  // while the time names may still come in the locale's own encoding.
  if (auto text = FromLocaleBytes(bytes)) return *text;
  return FromUtf8(bytes);
}

#if defined(_WIN32)
std::u16string ShortDateString(std::time_t when) {
  const SYSTEMTIME st = LocalSystemTime(when);
  wchar_t buf[128];
  const int n = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 128, nullptr);
  // The count includes the terminating null, hence n - 1; 0 means failure and gives an empty text.
  return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n - 1)) : u"";
}
std::u16string LongTimeString(std::time_t when) {
  const SYSTEMTIME st = LocalSystemTime(when);
  wchar_t buf[128];
  const int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, buf, 128);
  return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n - 1)) : u"";
}
#else
// nl_langinfo returns the locale's pattern in strftime's own notation, so it can be passed
// straight on.
std::u16string ShortDateString(std::time_t when) { return FormatLocalTime(when, nl_langinfo(D_FMT)); }
std::u16string LongTimeString(std::time_t when) { return FormatLocalTime(when, nl_langinfo(T_FMT)); }
#endif

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The reverse of AppendCodePoint's split: 0xD83D and 0xDE00 give U+1F600. The extra ++i
      // skips the second half, which would otherwise be read as unpaired.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // The value's range decides the length, one to four bytes: U+20AC takes three, E2 82 AC.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      // min is the smallest value that needs this many bytes; the check below uses it to refuse
      // overlong forms. C0 and C1 could start nothing else, so they are not accepted as lead
      // bytes.
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      // A stray continuation byte or an impossible lead byte costs one U+FFFD, and decoding
      // resumes at the next byte.
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; j <= i + static_cast<std::size_t>(extra); ++j) {
      if (j >= bytes.size() || (static_cast<unsigned char>(bytes[j]) & 0xC0) != 0x80) break;
      cp = (cp << 6) | (static_cast<unsigned char>(bytes[j]) & 0x3F);
    }
    // Catches sequences that are cut short, overlong (E0 80 80 yields 0, below 0x800), past
    // U+10FFFF or encoding a surrogate.
    if (j != i + 1 + static_cast<std::size_t>(extra) || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      // Resumes at the byte that broke the sequence, so it is not swallowed: E2 82 41 gives one
      // U+FFFD and then "A".
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    AppendCodePoint(out, cp);
    i = j;
  }
  return out;
}

bool DisplayAvailable() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;
#else
  // A variable that is set but empty counts as unset. Just the environment is consulted; no
  // connection to a display is tried.
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#endif
}
