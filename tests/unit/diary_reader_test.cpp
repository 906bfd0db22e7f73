// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quiz/cp1251.h"
#include "quiz/diary_line.h"
#include "quiz/diary_reader.h"
#include "sys/sysutils.h"

using quiz::DiaryEntry;

namespace {

// Lets the rows below be written as readable UTF-16 while the reader gets single-byte text, as a
// diary file holds it.
std::string Cp1251(std::u16string_view text) { return quiz::EncodeCp1251(text); }

// 2004-12-21 09:05:03 as seconds since 1970, as written (no time zone).
constexpr std::int64_t kDec21 = 12773LL * 86400;
// 545 minutes * 60 + 3 = 32703 seconds into the day. Added to kDec21, it gives the expected When
// of most rows below; the PM row adds another 12 * 3600.
constexpr std::int64_t k090503 = (9 * 60 + 5) * 60 + 3;

// A line read from its bytes without decoding them reads as its text does.
void ExpectTheSameFromTheBytes(const std::string& bytes, const DiaryEntry& e) {
  // ReadLineFacts works on the raw bytes and ParseDiaryLine on decoded text. Comparing the two
  // here keeps both paths to one set of rules, so a change to one of them has to be made in the
  // other as well.
  const quiz::LineFacts facts = quiz::ReadLineFacts(bytes);
  EXPECT_EQ(facts.Readable, e.Readable);
  EXPECT_EQ(facts.Score, e.Score);
  EXPECT_EQ(facts.KnownGrade, e.KnownGrade);
  EXPECT_EQ(facts.Plausible, e.Plausible);
  // The last two arguments are left empty so that nothing but the line itself settles the date,
  // which is also all that ParseDiaryLine had when it filled e.When.
  EXPECT_EQ(quiz::WhenOf(facts.Written, facts.Seconds, {}, std::nullopt), e.When);
  // Name is still undecoded in the facts. Decoding it apart from its line must give the same text
  // as decoding the whole line, also for the row in UTF-8.
  EXPECT_EQ(quiz::DecodeDiaryBytes(facts.Name), e.Name);
}

}  // namespace

// One line each: what is read of it, whatever wrote it.
TEST(DiaryReader, LinesAsEachWriterLeftThem) {
  // Readable depends on the shape of the line, not on its values: an unknown grade or an
  // impossible day such as 31.02 still gives a readable line, with KnownGrade false or When empty.
  // In the row with a forged score the last score part counts, so the score is 3 and the earlier
  // "Ваш балл 40" stays in the name. Rows that are not readable expect a When of nullopt and hold
  // fillers elsewhere.
  const struct {
    const char* what;
    std::string bytes;  // the line without its line end
    bool readable;
    std::u16string date, time, name;
    int score;
    std::u16string grade;
    bool known;
    std::optional<std::int64_t> when;
  } cases[] = {
      {"Russian settings", Cp1251(u"21.12.2004; 9:05:03; Иванов, Ваш балл 38. Молодец, так держать!"), true,
       u"21.12.2004", u"9:05:03", u"Иванов", 38, u"Молодец, так держать!", true, kDec21 + k090503},
      {"two-digit year", Cp1251(u"21.12.04; 09:05:03; Оля, Ваш балл 30. Хорошо"), true, u"21.12.04", u"09:05:03",
       u"Оля", 30, u"Хорошо", true, kDec21 + k090503},
      {"US settings, 12-hour clock", Cp1251(u"12/21/04; 9:05:03 PM; Ann, Ваш балл 13. Удовлетворительно"), true,
       u"12/21/04", u"9:05:03 PM", u"Ann", 13, u"Удовлетворительно", true, kDec21 + k090503 + 12 * 3600},
      {"ISO date", Cp1251(u"2004-12-21; 00:00:00; Б, Ваш балл 0. Правильно решенных примеров мало..."), true,
       u"2004-12-21", u"00:00:00", u"Б", 0, u"Правильно решенных примеров мало...", true, kDec21},
      {"12 AM is midnight", Cp1251(u"12/21/2004; 12:00:00 AM; A, Ваш балл 1. Правильно решенных примеров мало..."),
       true, u"12/21/2004", u"12:00:00 AM", u"A", 1, u"Правильно решенных примеров мало...", true, kDec21},
      {"empty name", Cp1251(u"21.12.2004; 9:05:03; , Ваш балл 0. Правильно решенных примеров мало..."), true,
       u"21.12.2004", u"9:05:03", u"", 0, u"Правильно решенных примеров мало...", true, kDec21 + k090503},
      {"name with separators", Cp1251(u"21.12.2004; 9:05:03; Петров; Сидоров, 5а, Ваш балл 28. Хорошо"), true,
       u"21.12.2004", u"9:05:03", u"Петров; Сидоров, 5а", 28, u"Хорошо", true, kDec21 + k090503},
      {"a forged score in the name", Cp1251(u"21.12.2004; 9:05:03; Вася, Ваш балл 40. Молодец, так держать!, Ваш балл 3. Правильно решенных примеров мало..."),
       true, u"21.12.2004", u"9:05:03", u"Вася, Ваш балл 40. Молодец, так держать!", 3,
       u"Правильно решенных примеров мало...", true, kDec21 + k090503},
      {"a grade not of the four", Cp1251(u"21.12.2004; 9:05:03; Коля, Ваш балл 40. Отлично"), true, u"21.12.2004",
       u"9:05:03", u"Коля", 40, u"Отлично", false, kDec21 + k090503},
      {"a date that cannot be read", Cp1251(u"21 декабря; 9:05:03; Коля, Ваш балл 40. Хорошо"), true,
       u"21 декабря", u"9:05:03", u"Коля", 40, u"Хорошо", true, std::nullopt},
      {"no such day", Cp1251(u"31.02.2004; 9:05:03; Коля, Ваш балл 40. Хорошо"), true, u"31.02.2004", u"9:05:03",
       u"Коля", 40, u"Хорошо", true, std::nullopt},
      {"edited in a UTF-8 editor", "21.12.2004; 9:05:03; \xD0\x98\xD1\x80\xD0\xB0, \xD0\x92\xD0\xB0\xD1\x88 "
       "\xD0\xB1\xD0\xB0\xD0\xBB\xD0\xBB 20. \xD0\xA3\xD0\xB4\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD1\x82\xD0\xB2\xD0"
       "\xBE\xD1\x80\xD0\xB8\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xBE", true, u"21.12.2004", u"9:05:03",
       u"Ира", 20, u"Удовлетворительно", true, kDec21 + k090503},
      {"torn by a crash", Cp1251(u"21.12.2004; 9:05:03; Иванов, Ваш ба"), false, {}, {}, {}, -1, {}, false,
       std::nullopt},
      {"not a diary line", std::string("\x00\x01 binary \xFF\xFE", 12), false, {}, {}, {}, -1, {}, false, std::nullopt},
      {"a score without its grade", Cp1251(u"21.12.2004; 9:05:03; Иванов, Ваш балл 38"), false, {}, {}, {}, -1, {},
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One decoder takes both encodings: the Cp1251 rows and the row with UTF-8 bytes go through
    // the same call, with no hint about which is which.
    const DiaryEntry e = quiz::ParseDiaryLine(quiz::DecodeDiaryBytes(c.bytes));
    // Done before the assertion and the skip below, so that the two readings are also compared for
    // lines that cannot be read.
    ExpectTheSameFromTheBytes(c.bytes, e);
    ASSERT_EQ(e.Readable, c.readable);
    // The whole decoded line is kept in Text even when no fields could be taken from it.
    EXPECT_EQ(e.Text, quiz::DecodeDiaryBytes(c.bytes));
    // For an unreadable line the remaining columns are fillers, not expected values.
    if (!c.readable) continue;
    EXPECT_EQ(e.Date, c.date);
    EXPECT_EQ(e.Time, c.time);
    EXPECT_EQ(e.Name, c.name);
    EXPECT_EQ(e.Score, c.score);
    EXPECT_EQ(e.Grade, c.grade);
    EXPECT_EQ(e.KnownGrade, c.known);
    EXPECT_EQ(e.When, c.when);
  }
}

// A whole file: CR LF and LF alone, numbered lines, unreadable ones kept in
// their place, empty lines numbered but no entries, a Ctrl+Z a byte of its
// line (the end mark is cut by whoever reads the file, by the append's
// rule), a byte-order mark, and a last line without its line break.
TEST(DiaryReader, WholeFiles) {
  const std::string a = quiz::DiaryLine(u"21.12.2004", u"9:05:03", u"Иванов", u"Ваш балл 38", u"Молодец, так держать!");
  const std::string b = Cp1251(u"22.12.2004; 10:00:00; Оля, Ваш балл 30. Хорошо") + "\n";
  const std::string torn = Cp1251(u"22.12.2004; 10:0");
  {
    const quiz::DiaryFile f = quiz::ReadDiary(a + b + "garbage\r\n" + a + "\x1A" + "after the end mark\r\n\r\n\n" + a);
    ASSERT_EQ(f.Entries.size(), 6u);
    EXPECT_FALSE(f.Pending);
    EXPECT_EQ(f.Lines, 8);
    EXPECT_EQ(f.Entries[4].Text, u"\x1A" u"after the end mark");
    EXPECT_FALSE(f.Entries[4].Readable);
    EXPECT_EQ(f.Entries[5].Line, 8) << "after two empty lines";
    EXPECT_EQ(f.Entries[0].Line, 1);
    EXPECT_EQ(f.Entries[0].Name, u"Иванов");
    EXPECT_EQ(f.Entries[1].Name, u"Оля");
    EXPECT_FALSE(f.Entries[2].Readable);
    EXPECT_EQ(f.Entries[2].Text, u"garbage");
    EXPECT_EQ(f.Entries[2].Line, 3);
    EXPECT_EQ(f.Entries[3].Line, 4);
  }
  {
    const quiz::DiaryFile f = quiz::ReadDiary(a + torn);
    ASSERT_EQ(f.Entries.size(), 1u);
    ASSERT_TRUE(f.Pending);
    EXPECT_EQ(f.Pending->Line, 2);
    EXPECT_EQ(f.Pending->Text, u"22.12.2004; 10:0");
    EXPECT_FALSE(f.Pending->Readable);
  }
  // A fragment that the next line was written after on a line of its own.
  {
    const quiz::DiaryFile f = quiz::ReadDiary(a + torn + "\r\n" + a);
    ASSERT_EQ(f.Entries.size(), 3u);
    EXPECT_FALSE(f.Entries[1].Readable);
    EXPECT_TRUE(f.Entries[2].Readable);
  }
  // A kill between a line's CR and its LF left a lone CR, which an older
  // append followed with CR LF: CR CR LF is one line end.
  {
    const std::string lone = a.substr(0, a.size() - 1) + "\r\n";
    const quiz::DiaryFile f = quiz::ReadDiary(lone + "\r\r\n" + lone);
    ASSERT_EQ(f.Entries.size(), 2u);
    EXPECT_EQ(f.Lines, 3);
    for (const quiz::DiaryEntry& e : f.Entries) {
      EXPECT_TRUE(e.KnownGrade);
      EXPECT_EQ(e.Grade, u"Молодец, так держать!");
    }
    EXPECT_EQ(f.Entries[1].Line, 3);
  }
  EXPECT_TRUE(quiz::ReadDiary("").Entries.empty());
  EXPECT_TRUE(quiz::ReadDiary("\r\n\n\r\n").Entries.empty());
  // A byte-order mark before line 1 belongs to no field; elsewhere it is text.
  {
    const quiz::DiaryFile f = quiz::ReadDiary("\xEF\xBB\xBF" + a);
    ASSERT_EQ(f.Entries.size(), 1u);
    EXPECT_EQ(f.Entries[0].Date, u"21.12.2004");
    EXPECT_TRUE(f.Entries[0].When.has_value());
    quiz::ReadOptions later;
    later.AtFileStart = false;
    later.FirstLine = 5;
    const quiz::DiaryFile g = quiz::ReadDiary("\xEF\xBB\xBF" + a, later);
    ASSERT_EQ(g.Entries.size(), 1u);
    EXPECT_EQ(g.Entries[0].Line, 5);
    EXPECT_FALSE(g.Entries[0].When.has_value());
  }
}

// The order of day and month: by the line itself where a number is over 12,
// else by the other lines of the file with the same separator, else by the
// reader's regional format; ISO dates and dots need none of it.
TEST(DiaryReader, DayFirstOrMonthFirstDates) {
  // The time is fixed at 10:00:00, which is the 36000 seconds that day() adds to its midnight
  // below. Change one and the other has to follow.
  auto line = [](std::u16string_view date) {
    return quiz::DiaryLine(date, u"10:00:00", u"Аня", u"Ваш балл 30", u"Хорошо");
  };
  // Computes the expected value through std::chrono's calendar, independently of the reader's own
  // date code.
  auto day = [](int y, unsigned m, unsigned d) {
    const std::chrono::sys_days days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
    return std::int64_t(days.time_since_epoch().count()) * 86400 + 36000;
  };
  using quiz::DateOrder;
  // In the first row 05/12/26 could be either order, but the 21 in the next line cannot be a
  // month, so slash dates in this file are day-first: 5 December, against a MonthFirst locale. In
  // the last row 13/05/26 settles itself as 13 May although two other lines show month-first. Only
  // the first line's moment is compared.
  const struct {
    const char* what;
    std::vector<std::u16string> dates;
    std::optional<DateOrder> locale;
    std::int64_t first;  // the first line's date and time
  } cases[] = {
      {"en_GB: a later line shows day-first", {u"05/12/26", u"21/12/26"}, DateOrder::MonthFirst, day(2026, 12, 5)},
      {"en_US: a later line shows month-first", {u"05/12/26", u"12/21/26"}, DateOrder::DayFirst, day(2026, 5, 12)},
      {"fr_FR four-digit year", {u"05/12/2026", u"25/12/2026"}, std::nullopt, day(2026, 12, 5)},
      {"nl_NL dashes", {u"05-12-26", u"31-12-26"}, DateOrder::MonthFirst, day(2026, 12, 5)},
      {"da_DK dashes, four digits", {u"05-12-2026"}, DateOrder::DayFirst, day(2026, 12, 5)},
      {"nothing tells: the locale", {u"05/12/26"}, DateOrder::DayFirst, day(2026, 12, 5)},
      {"nothing tells, no locale: month-first", {u"05/12/26"}, std::nullopt, day(2026, 5, 12)},
      {"dots are day-first", {u"05.12.26"}, DateOrder::MonthFirst, day(2026, 12, 5)},
      {"ISO", {u"2026-05-12", u"21/12/26"}, DateOrder::MonthFirst, day(2026, 5, 12)},
      {"year first with slashes", {u"2026/05/12"}, DateOrder::DayFirst, day(2026, 5, 12)},
      {"the line itself over the others", {u"13/05/26", u"05/13/26", u"05/14/26"}, DateOrder::MonthFirst,
       day(2026, 5, 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    // No separator is needed between the lines, since each one from DiaryLine brings its own CR
    // LF.
    for (const auto& d : c.dates) bytes += line(d);
    quiz::ReadOptions options;
    options.Locale = c.locale;
    const quiz::DiaryFile f = quiz::ReadDiary(bytes, options);
    ASSERT_EQ(f.Entries.size(), c.dates.size());
    EXPECT_EQ(f.Entries[0].When, c.first);
    // The other dates must give a day too, whichever order was found: in the last row 05/13/26 is
    // read month-first although the line before it is day-first.
    for (const auto& e : f.Entries) EXPECT_TRUE(e.When.has_value()) << std::string(e.Date.begin(), e.Date.end());
  }
  // No order makes a day of this: unread, never a wrong day.
  quiz::ReadOptions us;
  us.Locale = quiz::DateOrder::MonthFirst;
  // Neither 13 can be a month, so the locale's order must not be forced on the date. The line
  // still becomes an entry, which is why index 0 exists for the check.
  const auto mixed = quiz::ReadDiary(line(u"13/13/26"), us);
  EXPECT_FALSE(mixed.Entries[0].When.has_value());
}

// A score no run ends with, or a grade of another score's band: readable,
// but not plausible. 41 is a run's score; 28 may have either grade.
TEST(DiaryReader, ScoresOutOfRangeAndGradesOfAnotherBand) {
  const struct {
    const char16_t* line;
    bool readable, plausible;
  } cases[] = {
      {u"21.12.2004; 9:05:03; A, Ваш балл 41. Молодец, так держать!", true, true},
      {u"21.12.2004; 9:05:03; A, Ваш балл 40. Молодец, так держать!", true, true},
      {u"21.12.2004; 9:05:03; A, Ваш балл 42. Молодец, так держать!", true, false},
      {u"21.12.2004; 9:05:03; A, Ваш балл 99. Молодец, так держать!", true, false},
      {u"21.12.2004; 9:05:03; A, Ваш балл 255. Молодец, так держать!", true, false},
      {u"21.12.2004; 9:05:03; A, Ваш балл 999. Хорошо", true, false},
      {u"21.12.2004; 9:05:03; A, Ваш балл 1000. Хорошо", true, false},
      {u"21.12.2004; 9:05:03; A, Ваш балл 28. Хорошо", true, true},
      {u"21.12.2004; 9:05:03; A, Ваш балл 28. Удовлетворительно", true, true},
      {u"21.12.2004; 9:05:03; A, Ваш балл 27. Хорошо", true, false},
      {u"21.12.2004; 9:05:03; A, Ваш балл 29. Удовлетворительно", true, false},
      {u"21.12.2004; 9:05:03; A, Ваш балл 5. Молодец, так держать!", true, false},
      {u"21.12.2004; 9:05:03; A, Ваш балл 12. Правильно решенных примеров мало...", true, true},
      {u"21.12.2004; 9:05:03; A, Ваш балл 13. Правильно решенных примеров мало...", true, false},
      {u"21.12.2004; 9:05:03; A, Ваш балл 7. Отлично", true, true},
      {u"21.12.2004; 9:05:03; A, Ваш балл 70. Отлично", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    const DiaryEntry e = quiz::ParseDiaryLine(c.line);
    EXPECT_EQ(e.Readable, c.readable);
    EXPECT_EQ(e.Plausible, c.plausible) << "read as the score " << e.Score << " and the grade " << ToUtf8(e.Grade);
  }
}
