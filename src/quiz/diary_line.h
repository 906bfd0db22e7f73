// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The diary line, the one place that knows its form:
// "date; time; name, Ваш балл N. grade" in Windows-1251, ended by CR LF.
// The result window builds it from its captions (the score line is Label1's,
// the grade Label2's); the viewer splits it back into its fields. The end
// mark that may follow the last line is the text-file append's rule
// (sys/textfile.h), not the line's.

#include <optional>
#include <string>
#include <string_view>

namespace quiz {

// What the score line starts with; the score follows in decimal.
inline constexpr std::u16string_view kScorePrefix = u"Ваш балл ";

// "Ваш балл " and the score in plain decimal, no leading zeros.
std::u16string ScoreLine(int score);

// Control characters (below 32, and 127) become spaces, so a name can never
// break the one-line form of the diary or carry a Ctrl+Z into it.
std::u16string FlattenControls(std::u16string_view text);

// The line's bytes, CR LF included. Every field is flattened.
std::string DiaryLine(std::u16string_view date, std::u16string_view time, std::u16string_view name,
                      std::u16string_view scoreLine, std::u16string_view grade);

// A line's five fields as written, found from the right: the last
// ", Ваш балл " that is followed by digits and ". " ends the name, so a name
// holding "; ", ", " or even a forged score line stays whole.
struct DiaryFields {
  std::u16string_view Date, Time, Name, Grade;
  std::u16string_view ScoreDigits;
  // Any number of digits; beyond what an int holds, kScoreTooLarge.
  int Score = 0;
};
inline constexpr int kScoreTooLarge = 2147483647;
std::optional<DiaryFields> SplitDiaryLine(std::u16string_view text);

// The same split over a line's bytes, in Windows-1251 or (utf8) UTF-8,
// without decoding them: the fields as byte ranges of the line.
struct DiaryByteFields {
  std::string_view Date, Time, Name, Grade;
  std::string_view ScoreDigits;
  int Score = 0;
};
std::optional<DiaryByteFields> SplitDiaryBytes(std::string_view bytes, bool utf8);

}  // namespace quiz
