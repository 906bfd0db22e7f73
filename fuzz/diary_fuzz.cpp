// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the diary line and its encoding. Whatever the five fields
// hold, the result is exactly one line: one byte per character plus the
// separators, CR LF only at its end, never a Ctrl+Z; and text made of
// characters that Windows-1251 holds decodes back to itself. Read back, a
// line with a date and time of the drill's own form and any name gives that
// name, the score and the grade exactly; and reading any bytes as a diary
// file never fails.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "quiz/cp1251.h"
#include "quiz/diary_line.h"
#include "quiz/diary_reader.h"
#include "quiz/grading.h"
#include "sys/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as UTF-16 code units, cut into five fields at each U+FFFF.
  std::vector<std::u16string> fields(1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0xFFFF && fields.size() < 5) fields.emplace_back();
    else fields.back().push_back(c);
  }
  fields.resize(5);
  const std::string line = quiz::DiaryLine(fields[0], fields[1], fields[2], fields[3], fields[4]);

  std::size_t chars = 0;
  for (const auto& f : fields) chars += f.size();
  if (line.size() != chars + 2 + 2 + 2 + 2 + 2) std::abort();  // "; " "; " ", " ". " and CR LF
  if (line.compare(line.size() - 2, 2, "\r\n") != 0) std::abort();
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == '\r' || b == '\n' || b == 26 || b < 0x20 || b == 0x7F) std::abort();
  }

  std::u16string encodable;
  for (char16_t c : fields[2])
    if (quiz::CanEncodeCp1251(c)) encodable.push_back(c);
  if (quiz::DecodeCp1251(quiz::EncodeCp1251(encodable)) != encodable) std::abort();

  // Whatever the name, the line reads back as written.
  const std::u16string name = quiz::FlattenControls(encodable);
  const int score = static_cast<int>(size % 41);
  const std::string grade8 = quiz::GradeMessage(static_cast<std::uint8_t>(score));
  const std::u16string grade = quiz::DecodeDiaryBytes(grade8);
  const std::u16string scoreLine = quiz::ScoreLine(score);
  const std::string written = quiz::DiaryLine(u"21.12.2004", u"9:05:03", name, scoreLine, grade);
  const quiz::DiaryFile back = quiz::ReadDiary(written);
  if (back.Entries.size() != 1 || back.Pending) std::abort();
  const quiz::DiaryEntry& e = back.Entries[0];
  if (!e.Readable || e.Name != name || e.Score != score || e.Grade != grade || !e.KnownGrade) std::abort();

  quiz::ReadDiary(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
