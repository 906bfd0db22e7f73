// SPDX-License-Identifier: GPL-3.0-or-later
#include "quiz/diary_reader.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "quiz/cp1251.h"
#include "quiz/diary_line.h"
#include "quiz/grading.h"

namespace quiz {

namespace {


// UTF-8 bytes as UTF-16, or nothing when they are not valid UTF-8.
std::optional<std::u16string> StrictUtf8(std::string_view bytes) {
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra = 0;
    char32_t cp = 0, min = 0;
    // The lead byte gives the number of continuation bytes, its own payload bits and the smallest
    // code point that needs this length. C0, C1 and anything above F4 cannot start a valid
    // sequence.
    if (b >= 0xC2 && b <= 0xDF) extra = 1, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) extra = 2, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) extra = 3, cp = b & 0x07, min = 0x10000;
    else return std::nullopt;
    // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
    // input is refused before it is read.
    if (i + static_cast<std::size_t>(extra) >= bytes.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and encoded surrogates: E0 80 80
    // yields 0, which is below the 0x800 that three bytes need.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: 0x1F600 becomes 0xF600, whose upper ten bits give D83D and
      // lower ten bits DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads the digits at `at`: their value and how many there were.
int Number(std::u16string_view s, std::size_t& at, int maxDigits) {
  // Stops after maxDigits and leaves the rest unread: "2024" with a limit of 2 gives 20 and `at`
  // on the third digit, which the caller then rejects as a missing separator. No digit at all
  // gives -1, which keeps it apart from a written 0.
  int value = 0, n = 0;
  while (at < s.size() && IsDigit(s[at]) && n < maxDigits) {
    value = value * 10 + (s[at] - u'0');
    ++at;
    ++n;
  }
  return n == 0 ? -1 : value;
}

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return s;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last in its year.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe between 0 and 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Day of the March-based year, from 0: 1 March gives 0 and 1 April gives (153 + 2) / 5 = 31.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years; 719468 is the count for 1970-01-01, so that date comes out as
  // 0.
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

bool ValidDate(int y, int m, int d) {
  static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes the table. February stands there with 29 days, and the
  // last line turns the 29th down outside leap years.
  if (m < 1 || m > 12 || d < 1 || d > kDays[static_cast<std::size_t>(m - 1)]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m != 2 || d <= 28 || leap;
}

// Day-first or month-first where the date itself tells: a first number over
// 12 can only be a day, a second one over 12 only a day too.
std::optional<DateOrder> OrderShownBy(const WrittenDate& d) {
  if (!d.Valid || d.YearFirst) return std::nullopt;
  // 25/06 shows day first and 06/25 month first; 05/06 shows nothing, and neither does 25/26,
  // which is no date in either order.
  if (d.A > 12 && d.B <= 12) return DateOrder::DayFirst;
  if (d.B > 12 && d.A <= 12) return DateOrder::MonthFirst;
  return std::nullopt;
}

// Anything but a dot or a slash shares the third slot. Only valid dates are counted, so in
// practice that slot holds the hyphen's counts.
std::size_t SeparatorIndex(char16_t sep) { return sep == u'.' ? 0 : sep == u'/' ? 1 : 2; }

std::optional<int> ParseTime(std::u16string_view s) {
  s = Trim(s);
  // `twelve` records that a twelve-hour mark was found, whichever it was; `pm` tells which half of
  // the day.
  bool pm = false, twelve = false;
  for (const auto& [mark, isPm] : {std::pair{u"AM", false}, std::pair{u"PM", true}, std::pair{u"am", false},
                                   std::pair{u"pm", true}}) {
    const std::u16string_view m(mark);
    // The strict comparison leaves at least one character before the mark.
    if (s.size() > m.size() && s.substr(s.size() - m.size()) == m) {
      twelve = true;
      pm = isPm;
      s = Trim(s.substr(0, s.size() - m.size()));
      break;
    }
  }
  std::size_t at = 0;
  int h = Number(s, at, 2);
  // The length is tested before s[at++] reads the colon and steps past it; the seconds and the
  // date below use the same pattern.
  if (h < 0 || at >= s.size() || s[at++] != u':') return std::nullopt;
  const int mi = Number(s, at, 2);
  if (mi < 0 || mi > 59) return std::nullopt;
  int sec = 0;
  if (at < s.size()) {
    if (s[at++] != u':') return std::nullopt;
    sec = Number(s, at, 2);
    // 60 is let through, as a leap second is written that way.
    if (sec < 0 || sec > 60) return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  if (twelve) {
    if (h < 1 || h > 12) return std::nullopt;
    // The remainder brings 12 down to 0 first: 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes
    // 15.
    h = h % 12 + (pm ? 12 : 0);
  } else if (h > 23) {
    return std::nullopt;
  }
  return (h * 60 + mi) * 60 + sec;
}

}  // namespace

WrittenDate ReadWrittenDate(std::u16string_view s) {
  // Valid is set only at the very end, so each early return hands back the parts read so far as an
  // invalid date.
  WrittenDate d;
  s = Trim(s);
  std::size_t at = 0;
  d.A = Number(s, at, 4);
  // The number of digits, not the value, tells a year from a day or a month.
  const std::size_t firstDigits = at;
  if (d.A < 0 || at >= s.size()) return d;
  d.Separator = s[at++];
  if (d.Separator != u'.' && d.Separator != u'/' && d.Separator != u'-') return d;
  d.B = Number(s, at, 2);
  // Both separators must be the same, so "05.06/2024" is refused.
  if (d.B < 0 || at >= s.size() || s[at++] != d.Separator) return d;
  const std::size_t thirdFrom = at;
  d.C = Number(s, at, 4);
  if (d.C < 0 || at != s.size()) return d;
  const std::size_t thirdDigits = at - thirdFrom;
  // "2024-03-05" is year first, while "5.3.24" ends with C = 2024. Other shapes, such as a
  // three-digit first number or a one-digit last one after a day, stay invalid.
  if (firstDigits == 4 && thirdDigits <= 2) {
    d.YearFirst = true;
  } else if (firstDigits <= 2 && (thirdDigits == 2 || thirdDigits == 4)) {
    // Two-digit years are in the 2000s.
    if (thirdDigits == 2) d.C += 2000;
  } else {
    return d;
  }
  d.Valid = true;
  return d;
}

DateOrder DefaultDateOrder(char16_t separator, std::optional<DateOrder> locale) {
  // No regional format writes the month first between dots.
  if (separator == u'.') return DateOrder::DayFirst;
  // Without a locale, 03/04/2024 reads as 4 March and 03-04-2024 as 3 April.
  return locale.value_or(separator == u'/' ? DateOrder::MonthFirst : DateOrder::DayFirst);
}

std::optional<std::int64_t> DayOf(const WrittenDate& d, DateOrder order) {
  if (!d.Valid) return std::nullopt;
  // Starts from day first; the lines below reassign the parts for the other two forms.
  int y = d.C, m = d.B, day = d.A;
  if (d.YearFirst) y = d.A, m = d.B, day = d.C;
  else if (order == DateOrder::MonthFirst) m = d.A, day = d.B;
  // The calendar check has to wait until the order is known, since A and B may each be the month.
  if (!ValidDate(y, m, day)) return std::nullopt;
  return DaysFromCivil(y, m, day);
}

void DateEvidence::Add(const DiaryEntry& e) {
  if (e.Readable) Add(e.Written);
}

void DateEvidence::Add(const WrittenDate& d) {
  const std::optional<DateOrder> shown = OrderShownBy(d);
  if (!shown) return;
  // In each pair `first` counts the day-first dates and `second` the month-first ones. Dates that
  // fit both orders never get here, so they cast no vote.
  auto& c = counts_[SeparatorIndex(d.Separator)];
  ++(*shown == DateOrder::DayFirst ? c.first : c.second);
}

void DateEvidence::Merge(const DateEvidence& other) {
  // Counts simply add up, so evidence gathered from separate pieces of a diary equals that of one
  // pass over the whole.
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    counts_[i].first += other.counts_[i].first;
    counts_[i].second += other.counts_[i].second;
  }
}

std::optional<DateOrder> DateEvidence::OrderFor(char16_t separator) const {
  const auto& c = counts_[SeparatorIndex(separator)];
  // A tie, which includes no evidence at all, decides nothing and leaves the choice to the
  // caller's default.
  if (c.first == c.second) return std::nullopt;
  return c.first > c.second ? DateOrder::DayFirst : DateOrder::MonthFirst;
}

bool DateEvidence::operator==(const DateEvidence& other) const {
  // Compares the conclusions, not the counts: 3 against 1 equals 5 against 0, because both mean
  // day first.
  for (char16_t sep : {u'.', u'/', u'-'})
    if (OrderFor(sep) != other.OrderFor(sep)) return false;
  return true;
}

std::optional<std::int64_t> WhenOf(const WrittenDate& d, int seconds, const DateEvidence& evidence,
                                   std::optional<DateOrder> locale) {
  // The weakest source comes first: the default gives way to the other dates with this separator,
  // and those to the date itself. So 05/06/2024 becomes 5 June once a 25/06/2024 has been counted
  // and nothing speaks against it.
  DateOrder order = DefaultDateOrder(d.Separator, locale);
  if (const auto shown = OrderShownBy(d)) order = *shown;
  else if (const auto seen = evidence.OrderFor(d.Separator)) order = *seen;
  const std::optional<std::int64_t> day = DayOf(d, order);
  if (!day) return std::nullopt;
  // An unreadable time arrives as -1 and counts as midnight, so the line still sorts under its
  // day.
  return *day * 86400 + std::max(seconds, 0);
}

void ResolveWhen(DiaryEntry& e, const DateEvidence& evidence, std::optional<DateOrder> locale) {
  if (!e.Readable) return;
  // Replaces the value from ParseDiaryLine, which could not yet take the neighbouring lines into
  // account.
  e.When = WhenOf(e.Written, ParseTime(e.Time).value_or(-1), evidence, locale);
}

std::optional<std::int64_t> ParseDiaryDateTime(std::u16string_view date, std::u16string_view time) {
  const WrittenDate d = ReadWrittenDate(date);
  const std::optional<DateOrder> shown = OrderShownBy(d);
  // Uses only this date and the separator's default, with no locale and no other lines.
  const auto days = DayOf(d, shown.value_or(DefaultDateOrder(d.Separator, std::nullopt)));
  if (!days) return std::nullopt;
  const auto seconds = ParseTime(time);
  return *days * 86400 + seconds.value_or(0);
}

bool IsUtf8Line(std::string_view bytes) {
  // Checked in place, as every line of a file is: nothing is decoded.
  bool ascii = true;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    ascii = false;
    // These tests must stay equal to those in StrictUtf8: DecodeDiaryBytes relies on a line
    // accepted here being decodable there.
    int extra = 0;
    char32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) extra = 1, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) extra = 2, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) extra = 3, cp = b & 0x07, min = 0x10000;
    else return false;
    if (i + std::size_t(extra) >= bytes.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + std::size_t(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += std::size_t(extra) + 1;
  }
  // A pure ASCII line, or an empty one, answers false; it is then read as Windows-1251, where
  // ASCII has the same bytes.
  return !ascii;
}

std::u16string DecodeDiaryBytes(std::string_view bytes) {
  // The result is dereferenced unchecked because IsUtf8Line has just applied the same rules.
  if (IsUtf8Line(bytes)) return *StrictUtf8(bytes);
  return DecodeCp1251(bytes);
}

namespace {

// Short ASCII fields (a date, a time) as UTF-16, on the stack; nothing
// that could be a date or a time is longer.
template <typename Read>
auto WithAscii(std::string_view bytes, Read read) -> decltype(read(std::u16string_view())) {
  // The buffer ends with this call, so `read` must not return a view into it.
  char16_t buffer[32];
  // Neither the date nor the time reader accepts "?", so an overlong field comes out as unreadable
  // instead of being cut to something that might parse.
  if (bytes.size() > std::size(buffer)) return read(std::u16string_view(u"?"));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    buffer[i] = b < 0x80 ? char16_t(b) : u'?';
  }
  return read(std::u16string_view(buffer, bytes.size()));
}

// The grade messages' bytes in both encodings.
int GradeIndex(std::string_view grade, bool utf8) {
  // Encoded once and then compared as bytes, so checking a grade decodes nothing.
  static const auto kCp1251 = [] {
    std::array<std::string, kGradeBands.size()> grades;
    for (std::size_t i = 0; i < grades.size(); ++i) grades[i] = EncodeCp1251(*StrictUtf8(kGradeBands[i].Message));
    return grades;
  }();
  // The index returned is the band's place in kGradeBands, which is what GradeFits is given.
  for (std::size_t i = 0; i < kGradeBands.size(); ++i)
    if (grade == (utf8 ? std::string_view(kGradeBands[i].Message) : std::string_view(kCp1251[i]))) return int(i);
  return -1;
}

}  // namespace

LineFacts ReadLineFacts(std::string_view bytes) {
  LineFacts f;
  // Set before the early returns, so a line that cannot be read still reports its encoding.
  f.Utf8 = IsUtf8Line(bytes);
  // A NUL is no character of a diary line (a file cut short and padded, or
  // saved as UTF-16): the line cannot be read.
  if (bytes.find('\0') != std::string_view::npos) return f;
  const std::optional<DiaryByteFields> split = SplitDiaryBytes(bytes, f.Utf8);
  if (!split) return f;
  f.Readable = true;
  f.Score = split->Score;
  f.Name = split->Name;
  f.Grade = split->Grade;
  const int grade = GradeIndex(split->Grade, f.Utf8);
  f.KnownGrade = grade >= 0;
  // An unknown grade message does not count against the line; then the score's range alone
  // decides.
  f.Plausible = f.Score >= 0 && f.Score <= kHighestScore && (grade < 0 || GradeFits(grade, f.Score));
  f.Written = WithAscii(split->Date, [](std::u16string_view d) { return ReadWrittenDate(d); });
  f.Seconds = WithAscii(split->Time, [](std::u16string_view t) { return ParseTime(t).value_or(-1); });
  return f;
}

DiaryEntry ParseDiaryLine(std::u16string_view text) {
  DiaryEntry e;
  // Stored before any check, so an unreadable line still carries its text.
  e.Text = std::u16string(text);
  if (text.find(u'\0') != std::u16string_view::npos) return e;
  const std::optional<DiaryFields> f = SplitDiaryLine(text);
  if (!f) return e;
  e.Readable = true;
  e.Date = std::u16string(f->Date);
  e.Time = std::u16string(f->Time);
  e.Name = std::u16string(f->Name);
  e.Score = f->Score;
  e.Grade = std::u16string(f->Grade);
  // The four grade messages, decoded once for all the lines read.
  static const std::array<std::u16string, kGradeBands.size()> kGrades = [] {
    std::array<std::u16string, kGradeBands.size()> grades;
    for (std::size_t i = 0; i < grades.size(); ++i) grades[i] = *StrictUtf8(kGradeBands[i].Message);
    return grades;
  }();
  const auto grade = std::find(kGrades.begin(), kGrades.end(), e.Grade);
  e.KnownGrade = grade != kGrades.end();
  const bool inRange = e.Score >= 0 && e.Score <= kHighestScore;
  // The order of the tests matters: for an unknown grade the iterator is at the end, and its index
  // must not reach GradeFits.
  e.Plausible = inRange && (!e.KnownGrade || GradeFits(int(grade - kGrades.begin()), e.Score));
  e.Written = ReadWrittenDate(e.Date);
  // A first value from this line alone; ReadDiary works it out again with the evidence of the
  // whole input.
  e.When = ParseDiaryDateTime(e.Date, e.Time);
  return e;
}

DiaryFile ReadDiary(std::string_view bytes, const ReadOptions& options) {
  DiaryFile file;
  // A UTF-8 byte order mark left in place would become part of the first line's date and make it
  // unreadable. Input from further into a file may not have one removed, hence the option.
  if (options.AtFileStart && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // One below the first number, because the loop counts up before it uses the value.
  int line = options.FirstLine - 1;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t lf = bytes.find('\n', from);
    ++line;
    const std::string_view raw =
        WithoutLineEnd(bytes.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from));
    from = lf == std::string_view::npos ? bytes.size() : lf + 1;
    // An empty line is no row; it keeps its number.
    if (raw.empty() && lf != std::string_view::npos) continue;
    DiaryEntry e = ParseDiaryLine(DecodeDiaryBytes(raw));
    e.Line = line;
    // A last piece without a line feed is kept apart from the finished lines.
    if (lf == std::string_view::npos) file.Pending = std::move(e);
    else file.Entries.push_back(std::move(e));
  }
  // Counts finished lines, empty ones included, but not the pending one: with FirstLine 11 and
  // "a\nb\nc", line ends at 13 and the result is 13 - 10 - 1 = 2.
  file.Lines = line - (options.FirstLine - 1) - (file.Pending ? 1 : 0);
  // All entries must be counted before the first is resolved, since a late line can settle the
  // order for an early one. The pending line uses this evidence but adds none.
  DateEvidence evidence;
  for (const DiaryEntry& e : file.Entries) evidence.Add(e);
  for (DiaryEntry& e : file.Entries) ResolveWhen(e, evidence, options.Locale);
  if (file.Pending) ResolveWhen(*file.Pending, evidence, options.Locale);
  return file;
}

}  // namespace quiz
