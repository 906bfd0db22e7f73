// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a diary file back: the lines that DiaryLine (diary_line.h) writes,
// as whatever wrote them left them. Windows-1251 with CR LF or LF, a UTF-8
// byte-order mark, a line edited by hand in a UTF-8 editor, a line torn by a
// crash. A line is split from the right, so a name holding "; " or ", " or
// even a forged score is still read right; the date and the time are kept as
// written (the writer's regional formats) and also read for sorting. The
// Ctrl+Z end mark is the text-file rule (sys/textfile.h, EndMarkCut): whoever
// reads a file applies it to the file's end first; what is handed here is
// read whole, a Ctrl+Z in it a byte of its line.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quiz {

enum class DateOrder { DayFirst, MonthFirst };

// A date as written: three numbers and their separator, nothing decided yet
// about which is the day.
struct WrittenDate {
  int A = -1, B = -1, C = -1;  // C: the year (two digits read as 20xx), unless YearFirst
  char16_t Separator = 0;      // '.', '/' or '-'
  bool YearFirst = false;      // yyyy-MM-dd, yyyy/MM/dd
  bool Valid = false;          // of one of these forms
};
WrittenDate ReadWrittenDate(std::u16string_view date);

struct DiaryEntry {
  int Line = 0;            // its number in the file, from 1
  std::u16string Text;     // the whole line as read
  bool Readable = false;   // date; time; name, Ваш балл N. grade
  std::u16string Date, Time, Name, Grade;
  int Score = -1;
  bool KnownGrade = false;  // one of the four grade messages
  // The score is one a run can end with (0-41) and a known grade is of its
  // band; a row that is not is kept and shown, but counts nowhere.
  bool Plausible = false;
  WrittenDate Written;
  // Seconds since 1970-01-01 00:00 of the written date and time, read as
  // they stand (no time zone); nothing when the date cannot be read.
  std::optional<std::int64_t> When;
};

// A line read for sorting, filtering and counting without keeping its text:
// its fields as ranges of its bytes, the numbers read from them.
struct LineFacts {
  bool Readable = false;
  bool Utf8 = false;  // the line's bytes are UTF-8 (else Windows-1251)
  bool KnownGrade = false;
  bool Plausible = false;
  int Score = -1;
  int Seconds = -1;  // the time of day read, or -1
  WrittenDate Written;
  std::string_view Name, Grade;  // within the bytes read
};
// A line's bytes up to its line feed, without the CR before it, or the two
// CRs: a kill that fell between a line's CR and its LF left a lone CR, which
// the next append (by a build that wrote CR LF after it) followed with CR LF.
constexpr std::string_view WithoutLineEnd(std::string_view line) {
  for (int cr = 0; cr < 2 && !line.empty() && line.back() == '\r'; ++cr) line.remove_suffix(1);
  return line;
}

// One line's bytes without its line end; the same reading as
// ParseDiaryLine(DecodeDiaryBytes(bytes)).
LineFacts ReadLineFacts(std::string_view bytes);
// Whether a line's bytes are read as UTF-8: valid UTF-8 and not plain ASCII.
bool IsUtf8Line(std::string_view bytes);

// Which order the lines of one file show for each separator, by the dates
// that tell it themselves (a number over 12).
class DateEvidence {
 public:
  void Add(const DiaryEntry& e);
  void Add(const WrittenDate& d);
  void Merge(const DateEvidence& other);
  // The order more lines show; nothing when none do or as many each way.
  std::optional<DateOrder> OrderFor(char16_t separator) const;
  // Whether both decide every separator alike.
  bool operator==(const DateEvidence& other) const;

 private:
  std::array<std::pair<int, int>, 3> counts_{};  // day-first, month-first; for '.', '/', '-'
};

// Where neither a date nor its file tells the order: day-first between
// dots, else the order of the reader's own regional format (`locale`), else
// month-first for slashes and day-first for dashes.
DateOrder DefaultDateOrder(char16_t separator, std::optional<DateOrder> locale);

// Sets a readable entry's When from its written date and time: the order the
// date shows itself, else the file's evidence, else the default.
void ResolveWhen(DiaryEntry& e, const DateEvidence& evidence, std::optional<DateOrder> locale);
// The same for a date and a time of day (-1: none) read before.
std::optional<std::int64_t> WhenOf(const WrittenDate& d, int seconds, const DateEvidence& evidence,
                                   std::optional<DateOrder> locale);

struct DiaryFile {
  // The lines with their line break; empty lines are no entries.
  std::vector<DiaryEntry> Entries;
  // A last line without its line break: still being written, or torn.
  std::optional<DiaryEntry> Pending;
  int Lines = 0;  // line breaks read, empty lines counted
};

struct ReadOptions {
  int FirstLine = 1;         // the number of the first line handed in
  bool AtFileStart = true;   // a UTF-8 byte-order mark may stand first
  std::optional<DateOrder> Locale;  // the reader's own date order
};

// The bytes of a diary file, or of its part from the start of a line on.
// The dates are decided by the evidence of these bytes alone.
DiaryFile ReadDiary(std::string_view bytes, const ReadOptions& options = {});

// One line's bytes without its line end: UTF-8 where they are valid UTF-8 and
// not plain ASCII, else Windows-1251.
std::u16string DecodeDiaryBytes(std::string_view bytes);

// One line's text.
DiaryEntry ParseDiaryLine(std::u16string_view text);

// Date and time in the formats that regional settings write: d.M.y, d/M/y or
// M/d/y, d-M-y or M-d-y with two- or four-digit years, yyyy-MM-dd; H:mm:ss or
// H:mm, with AM or PM for a 12-hour clock. Two-digit years are in the 2000s.
// One line alone: where it does not show the order, the default order.
std::optional<std::int64_t> ParseDiaryDateTime(std::u16string_view date, std::u16string_view time);

}  // namespace quiz
