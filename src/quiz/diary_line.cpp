// SPDX-License-Identifier: GPL-3.0-or-later
#include "quiz/diary_line.h"

#include "quiz/cp1251.h"

namespace quiz {

namespace {

constexpr std::u16string_view kScoreSeparator = u", ";
constexpr std::u16string_view kGradeSeparator = u". ";
constexpr std::u16string_view kFieldSeparator = u"; ";
constexpr std::size_t kMaxScoreDigits = 9;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::u16string ScoreLine(int score) {
  std::u16string digits;
  unsigned value = score < 0 ? 0u - unsigned(score) : unsigned(score);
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
  bytes += "\r\n";
  return bytes;
}

std::optional<DiaryFields> SplitDiaryLine(std::u16string_view text) {
  const std::u16string marker = std::u16string(kScoreSeparator) + std::u16string(kScorePrefix);
  for (std::size_t at = text.rfind(marker); at != std::u16string_view::npos;
       at = at == 0 ? std::u16string_view::npos : text.rfind(marker, at - 1)) {
    std::size_t p = at + marker.size();
    const std::size_t digitsFrom = p;
    while (p < text.size() && IsDigit(text[p])) ++p;
    if (p == digitsFrom || p - digitsFrom > kMaxScoreDigits || text.substr(p, 2) != kGradeSeparator) continue;
    const std::u16string_view head = text.substr(0, at);
    const std::size_t first = head.find(kFieldSeparator);
    if (first == std::u16string_view::npos) continue;
    const std::size_t second = head.find(kFieldSeparator, first + 2);
    if (second == std::u16string_view::npos) continue;
    DiaryFields f;
    f.Date = head.substr(0, first);
    f.Time = head.substr(first + 2, second - first - 2);
    f.Name = head.substr(second + 2);
    f.ScoreDigits = text.substr(digitsFrom, p - digitsFrom);
    for (char16_t c : f.ScoreDigits) f.Score = f.Score * 10 + (c - u'0');
    f.Grade = text.substr(p + 2);
    return f;
  }
  return std::nullopt;
}

}  // namespace quiz
