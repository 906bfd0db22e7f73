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
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quiz/cp1251.h"
#include "quiz/diary_line.h"
#include "quiz/diary_reader.h"
#include "quiz/generator.h"
#include "quiz/grading.h"
#include "sys/sysutils.h"

namespace {
// Stops the run with what differed, for the one who reads the crash.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "diary_fuzz: %s\n", what.c_str());
  std::abort();
}
std::string Shown(std::u16string_view text) {
  std::string out(1, '"');
  out += ToUtf8(text);
  out += '"';
  return out;
}
std::string Shown(std::string_view bytes) {
  std::string out(1, '"');
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  out += '"';
  return out;
}
}  // namespace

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
  // "; " "; " ", " ". " and CR LF
  if (line.size() != chars + 2 + 2 + 2 + 2 + 2)
    Fail("the line " + Shown(line) + " has " + std::to_string(line.size()) + " bytes for " + std::to_string(chars) +
         " characters of its fields");
  if (line.compare(line.size() - 2, 2, "\r\n") != 0) Fail("the line " + Shown(line) + " does not end in CR LF");
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == '\r' || b == '\n' || b == 26 || b < 0x20 || b == 0x7F)
      Fail("the line " + Shown(line) + " holds the control byte " + std::to_string(b) + " at " + std::to_string(i));
  }

  std::u16string encodable;
  for (char16_t c : fields[2])
    if (quiz::CanEncodeCp1251(c)) encodable.push_back(c);
  if (const std::u16string back = quiz::DecodeCp1251(quiz::EncodeCp1251(encodable)); back != encodable)
    Fail("the text " + Shown(encodable) + " comes back from Windows-1251 as " + Shown(back));

  // Whatever the name, the line reads back as written.
  const std::u16string name = quiz::FlattenControls(encodable);
  const int score = static_cast<int>(size % (quiz::ExamplesPerRun + 1));
  const std::string grade8 = quiz::GradeMessage(static_cast<std::uint8_t>(score));
  const std::u16string grade = quiz::DecodeDiaryBytes(grade8);
  const std::u16string scoreLine = quiz::ScoreLine(score);
  const std::string written = quiz::DiaryLine(u"21.12.2004", u"9:05:03", name, scoreLine, grade);
  const quiz::DiaryFile back = quiz::ReadDiary(written);
  if (back.Entries.size() != 1 || back.Pending)
    Fail("the line " + Shown(written) + " reads back as " + std::to_string(back.Entries.size()) + " entries" +
         (back.Pending ? " and a line pending" : ""));
  const quiz::DiaryEntry& e = back.Entries[0];
  if (!e.Readable || e.Name != name || e.Score != score || e.Grade != grade || !e.KnownGrade)
    Fail("the line " + Shown(written) + " reads back as " + (e.Readable ? "" : "unreadable, ") + "the name " +
         Shown(e.Name) + ", the score " + std::to_string(e.Score) + ", the grade " + Shown(e.Grade) +
         (e.KnownGrade ? "" : " (not known)") + "; written: " + Shown(name) + ", " + std::to_string(score) + ", " +
         Shown(grade));

  quiz::ReadDiary(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
