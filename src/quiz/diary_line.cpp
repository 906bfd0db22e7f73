// SPDX-License-Identifier: GPL-3.0-or-later
#include "quiz/diary_line.h"

#include "quiz/cp1251.h"

#include <algorithm>

namespace quiz {

namespace {

// Builds the diary line from its five fields and splits it again, using the same separators both
// ways. DiaryLine flattens and joins the fields and then encodes them; the two split functions
// share SplitAt, which tries markers from the right through FindBack, and ScoreOf turns the digits
// into a number. The fields that a split returns are views into the caller's text, so that text
// must outlive them.
constexpr std::u16string_view kScoreSeparator = u", ";
constexpr std::u16string_view kGradeSeparator = u". ";
constexpr std::u16string_view kFieldSeparator = u"; ";

}  // namespace

std::u16string ScoreLine(int score) {
  std::u16string digits;
  // Negating as unsigned also works for the lowest int, whose positive value an int cannot hold.
  unsigned value = score < 0 ? 0u - unsigned(score) : unsigned(score);
  // The body runs once even for 0, which therefore gives "0" and not an empty string.
  do {
    digits.insert(digits.begin(), char16_t(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  if (score < 0) digits.insert(digits.begin(), u'-');
  return std::u16string(kScorePrefix) + digits;
}

std::u16string FlattenControls(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c < 0x20 || c == 0x7F) c = u' ';
  return out;
}

std::string DiaryLine(std::u16string_view date, std::u16string_view time, std::u16string_view name,
                      std::u16string_view scoreLine, std::u16string_view grade) {
  std::u16string line;
  line += FlattenControls(date);
  line += kFieldSeparator;
  line += FlattenControls(time);
  line += kFieldSeparator;
  line += FlattenControls(name);
  line += kScoreSeparator;
  line += FlattenControls(scoreLine);
  line += kGradeSeparator;
  line += FlattenControls(grade);
  std::string bytes = EncodeCp1251(line);
  // Added after flattening, which would have turned both characters into spaces.
  bytes += "\r\n";
  return bytes;
}

namespace {

template <typename Char>
struct Split {
  std::basic_string_view<Char> Date, Time, Name, Digits, Grade;
};

// From the right: the last marker (", Ваш балл ") followed by digits and
// ". ", with two "; " before it.
// The last place of `marker` in `text` before `end` (exclusive), looked for
// by its first character: a library rfind compares the whole marker at
// every place, and this runs once a line over whole files.
template <typename Char>
std::size_t FindBack(std::basic_string_view<Char> text, std::basic_string_view<Char> marker, std::size_t end) {
  // The size test also keeps the unsigned subtraction below from wrapping.
  if (marker.empty() || text.size() < marker.size()) return std::basic_string_view<Char>::npos;
  // With a text of 10 and a marker of 4, npos is cut to 7 and the first place tried is 6. Passing
  // the last hit as `end` resumes just left of it.
  for (std::size_t p = std::min(end, text.size() - marker.size() + 1); p-- > 0;)
    if (text[p] == marker[0] && text.compare(p, marker.size(), marker) == 0) return p;
  return std::basic_string_view<Char>::npos;
}

template <typename Char>
std::optional<Split<Char>> SplitAt(std::basic_string_view<Char> text, std::basic_string_view<Char> marker) {
  using View = std::basic_string_view<Char>;
  static constexpr Char kFieldSep[] = {Char(';'), Char(' ')};
  static constexpr Char kGradeSep[] = {Char('.'), Char(' ')};
  const View fieldSep(kFieldSep, 2), gradeSep(kGradeSep, 2);
  // A marker that fails a test below only moves the search left; the first one from the right that
  // passes them all wins.
  for (std::size_t at = FindBack(text, marker, View::npos); at != View::npos; at = FindBack(text, marker, at)) {
    std::size_t p = at + marker.size();
    const std::size_t digitsFrom = p;
    while (p < text.size() && text[p] >= Char('0') && text[p] <= Char('9')) ++p;
    // At least one digit is required, and p is at most the text's size here, so substr cannot
    // throw.
    if (p == digitsFrom || text.substr(p, 2) != gradeSep) continue;
    const View head = text.substr(0, at);
    // The first two separators from the left close the date and the time; any later "; " before
    // the marker stays in the name.
    const std::size_t first = head.find(fieldSep);
    if (first == View::npos) continue;
    const std::size_t second = head.find(fieldSep, first + 2);
    if (second == View::npos) continue;
    return Split<Char>{head.substr(0, first), head.substr(first + 2, second - first - 2), head.substr(second + 2),
                       text.substr(digitsFrom, p - digitsFrom), text.substr(p + 2)};
  }
  return std::nullopt;
}

template <typename Char>
int ScoreOf(std::basic_string_view<Char> digits) {
  long long score = 0;
  for (Char c : digits) {
    score = score * 10 + int(c - Char('0'));
    // Stopping here keeps the next multiplication far inside a long long, however many digits
    // follow.
    if (score >= kScoreTooLarge) return kScoreTooLarge;
  }
  return int(score);
}

}  // namespace

std::optional<DiaryFields> SplitDiaryLine(std::u16string_view text) {
  const std::u16string marker = std::u16string(kScoreSeparator) + std::u16string(kScorePrefix);
  const auto s = SplitAt<char16_t>(text, marker);
  if (!s) return std::nullopt;
  return DiaryFields{s->Date, s->Time, s->Name, s->Grade, s->Digits, ScoreOf(s->Digits)};
}

std::optional<DiaryByteFields> SplitDiaryBytes(std::string_view bytes, bool utf8) {
  // Encoded once, on the first call, since this function runs for many lines.
  static const std::string kCp1251Marker = EncodeCp1251(std::u16string(kScoreSeparator) + std::u16string(kScorePrefix));
  // The same marker in UTF-8. The other separators and the digits are ASCII, with the same bytes
  // in both encodings, so one SplitAt serves both.
  static const std::string kUtf8Marker = ", \xD0\x92\xD0\xB0\xD1\x88 \xD0\xB1\xD0\xB0\xD0\xBB\xD0\xBB ";
  const auto s = SplitAt<char>(bytes, utf8 ? kUtf8Marker : kCp1251Marker);
  if (!s) return std::nullopt;
  return DiaryByteFields{s->Date, s->Time, s->Name, s->Grade, s->Digits, ScoreOf(s->Digits)};
}

}  // namespace quiz
