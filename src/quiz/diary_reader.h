// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a diary file back: the lines that DiaryLine (diary_line.h) writes,
// as whatever wrote them left them. Windows-1251 with CR LF or LF, the
// Ctrl+Z end mark, a line edited by hand in a UTF-8 editor, a line torn by a
// crash. A line is split from the right, so a name holding "; " or ", " or
// even a forged score is still read right; the date and the time are kept as
// written (the writer's regional formats) and also read for sorting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiz {

struct DiaryEntry {
  int Line = 0;            // its number in the file, from 1
  std::u16string Text;     // the whole line as read
  bool Readable = false;   // date; time; name, Ваш балл N. grade
  std::u16string Date, Time, Name, Grade;
  int Score = -1;
  bool KnownGrade = false;  // one of the four grade messages
  // Seconds since 1970-01-01 00:00 of the written date and time, read as
  // they stand (no time zone); nothing when the date cannot be read.
  std::optional<std::int64_t> When;
};

struct DiaryFile {
  std::vector<DiaryEntry> Entries;
  // A last line without its line break: still being written, or torn.
  std::optional<DiaryEntry> Pending;
};

// The bytes of a diary file.
DiaryFile ReadDiary(std::string_view bytes);

// One line's bytes without its line end: UTF-8 where they are valid UTF-8 and
// not plain ASCII, else Windows-1251.
std::u16string DecodeDiaryBytes(std::string_view bytes);

// One line's text.
DiaryEntry ParseDiaryLine(std::u16string_view text);

// Date and time in the formats that regional settings write: dd.MM.yyyy,
// dd.MM.yy, M/d/yy or M/d/yyyy, yyyy-MM-dd; H:mm:ss or H:mm, with AM or PM
// for a 12-hour clock. Two-digit years are in the 2000s.
std::optional<std::int64_t> ParseDiaryDateTime(std::u16string_view date, std::u16string_view time);

}  // namespace quiz
