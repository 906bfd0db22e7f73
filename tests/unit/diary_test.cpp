// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <iterator>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "quiz/cp1251.h"
#include "quiz/diary_line.h"
#include "quiz/grading.h"
#include "sys/sysutils.h"

using quiz::DiaryLine;

// The expected bytes are written out in hex rather than taken from the decoder, so an error made
// alike in both directions would still show.
TEST(Cp1251, CyrillicAndPunctuationBytes) {
  EXPECT_EQ(quiz::EncodeCp1251(u"АЯаяЁё"), std::string("\xC0\xDF\xE0\xFF\xA8\xB8"));
  EXPECT_EQ(quiz::EncodeCp1251(u"№ «»—…€"), std::string("\xB9 \xAB\xBB\x97\x85\x88"));
  EXPECT_EQ(quiz::EncodeCp1251(u"Ваш балл 38"), std::string("\xC2\xE0\xF8 \xE1\xE0\xEB\xEB 38"));
  // Characters the code page lacks become '?'.
  EXPECT_EQ(quiz::EncodeCp1251(u"a\u4E2Db\u0098"), std::string("a?b?"));
}

// The counter is an int so that it can reach 256 and end the loop.
TEST(Cp1251, EveryByteButTheUnassignedOneRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::u16string decoded = quiz::DecodeCp1251(byte);
    if (b == 0x98) {
      // Decoding 0x98 still yields a character, but one that the encoder refuses, so this byte is
      // left out of the round trip.
      EXPECT_FALSE(quiz::CanEncodeCp1251(decoded[0]));
      continue;
    }
    EXPECT_TRUE(quiz::CanEncodeCp1251(decoded[0])) << b;
    EXPECT_EQ(quiz::EncodeCp1251(decoded), byte) << b;
  }
}

// In the last row each control character becomes one space: CR and LF give the two inside the
// name, the tab and the Ctrl+Z the two after it. The name keeps its length.
TEST(DiaryLine, FieldsSeparatorsAndLineEnd) {
  const struct {
    std::u16string name;
    std::u16string expected;
  } cases[] = {
      {u"Иванов", u"21.12.2004; 09:05:03; Иванов, Ваш балл 38. Молодец, так держать!"},
      {u"", u"21.12.2004; 09:05:03; , Ваш балл 38. Молодец, так держать!"},
      {u"Петров; Сидоров, 5а", u"21.12.2004; 09:05:03; Петров; Сидоров, 5а, Ваш балл 38. Молодец, так держать!"},
      // Line breaks, tabs and a Ctrl+Z pasted into a name never reach the file.
      {u"Ива\r\nнов\t\x1A", u"21.12.2004; 09:05:03; Ива  нов  , Ваш балл 38. Молодец, так держать!"},
  };
  for (const auto& c : cases) {
    const std::string line = DiaryLine(u"21.12.2004", u"09:05:03", c.name, u"Ваш балл 38", u"Молодец, так держать!");
    EXPECT_EQ(line, quiz::EncodeCp1251(c.expected) + "\r\n");
    // The first line feed found is also the last byte, which proves that there is no other one in
    // the line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find('\x1A'), std::string::npos);
  }
}

TEST(DiaryLine, ScoreLineIsThePrefixAndPlainDecimal) {
  // 41 and 255 are printed as they are: the score is neither clamped nor checked here.
  const struct {
    int score;
    std::u16string text;
  } cases[] = {{0, u"Ваш балл 0"}, {7, u"Ваш балл 7"}, {40, u"Ваш балл 40"}, {41, u"Ваш балл 41"}, {255, u"Ваш балл 255"}};
  for (const auto& c : cases) EXPECT_EQ(quiz::ScoreLine(c.score), c.text) << c.score;
}

// A line that DiaryLine builds splits back into its fields, also when the
// name holds the separators or a score line of its own.
TEST(DiaryLine, SplitsBackIntoItsFields) {
  const struct {
    std::u16string name;
    int score;
  } cases[] = {{u"Иванов", 38}, {u"", 0}, {u"Петров; Сидоров, 5а", 13}, {u"Вася, Ваш балл 40. Молодец", 3}};
  for (const auto& c : cases) {
    const std::string bytes = DiaryLine(u"21.12.2004", u"09:05:03", c.name, quiz::ScoreLine(c.score), u"Хорошо");
    // Drops the CR LF, because SplitDiaryLine is given a line without its end.
    const std::u16string text = quiz::DecodeCp1251(bytes.substr(0, bytes.size() - 2));
    const auto fields = quiz::SplitDiaryLine(text);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->Date, u"21.12.2004");
    EXPECT_EQ(fields->Time, u"09:05:03");
    EXPECT_EQ(fields->Name, c.name);
    // For the name that contains "Ваш балл 40" this must be 3: the split goes by the last score
    // part, not the first.
    EXPECT_EQ(fields->Score, c.score);
    EXPECT_EQ(fields->Grade, u"Хорошо");
  }
  // A score part without digits is no score, and in the next check the time field is missing; both
  // lines are refused whole rather than split in part.
  EXPECT_FALSE(quiz::SplitDiaryLine(u"21.12.2004; 09:05:03; Иванов, Ваш балл . Хорошо"));
  EXPECT_FALSE(quiz::SplitDiaryLine(u"21.12.2004; Иванов, Ваш балл 5. Хорошо"));
}

// The bands by a table of this test's own, beside the messages' own table
// (conversion_test.cpp).
TEST(Grading, BandsFromTheLowest) {
  const struct {
    int low, high;
  } bands[] = {{0, 12}, {13, 27}, {28, 35}, {36, 40}};
  // Fatal on a mismatch, because the loop below indexes kGradeBands by the size of this test's
  // table.
  ASSERT_EQ(quiz::kGradeBands.size(), std::size(bands));
  for (std::size_t b = 0; b < std::size(bands); ++b) {
    EXPECT_EQ(quiz::kGradeBands[b].Low, bands[b].low);
    EXPECT_EQ(quiz::kGradeBands[b].High, bands[b].high);
    for (int s = bands[b].low; s <= bands[b].high; ++s) EXPECT_EQ(quiz::BandOf(s), int(b)) << s;
  }
  // Scores outside the table go to the nearest band: below 0 to the first, above 40 to the last.
  EXPECT_EQ(quiz::BandOf(-1), 0);
  EXPECT_EQ(quiz::BandOf(41), 3);
  EXPECT_EQ(quiz::BandOf(255), 3);
}

TEST(DiaryLine, LongestName) {
  const std::u16string name(255, u'Щ');
  const std::string line = DiaryLine(u"01.01.2027", u"10:00:00", name, u"Ваш балл 0", u"Хорошо");
  const std::u16string expected = u"01.01.2027; 10:00:00; " + name + u", Ваш балл 0. Хорошо";
  EXPECT_EQ(line, quiz::EncodeCp1251(expected) + "\r\n");
  EXPECT_EQ(line.size(), expected.size() + 2);  // one byte a character
  // The name starts at byte 22: 10 for the date, 2 for the separator, 8 for the time and 2 for the
  // second separator.
  EXPECT_EQ(line.substr(22, 255), std::string(255, '\xD9'));
}

namespace {
// Builds the moment from local time, and the formatters turn it back into local time, so the
// expected texts do not depend on the machine's time zone.
std::time_t December21At090503() {
  std::tm tm{};
  tm.tm_year = 2004 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 21;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 3;
  // A negative value lets mktime work out whether summer time applies; a wrong fixed value could
  // shift the hour.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}
}  // namespace

TEST(DiaryLine, DateAndTimeInExplicitFormats) {
  const std::time_t t = December21At090503();
  EXPECT_EQ(FormatLocalTime(t, "%d.%m.%Y"), u"21.12.2004");
  EXPECT_EQ(FormatLocalTime(t, "%H:%M:%S"), u"09:05:03");
}

#if defined(_WIN32)
// The regional settings' short date and long time, as Windows itself writes them.
TEST(DiaryLine, DateAndTimeInTheRegionalFormats) {
  const std::time_t t = December21At090503();
  SYSTEMTIME st{};
  st.wYear = 2004;
  st.wMonth = 12;
  st.wDay = 21;
  st.wDayOfWeek = 2;
  st.wHour = 9;
  st.wMinute = 5;
  st.wSecond = 3;
  wchar_t date[128];
  wchar_t time[128];
  // The count returned includes the terminating null and is 0 on failure, so more than 1 means
  // that some text was written.
  ASSERT_GT(GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128, nullptr), 1);
  ASSERT_GT(GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, time, 128), 1);
  std::printf("  regional short date \"%s\", long time \"%s\"\n", ToUtf8(ShortDateString(t)).c_str(),
              ToUtf8(LongTimeString(t)).c_str());
  // On Windows wchar_t is a 16-bit UTF-16 unit like char16_t, which is what lets the buffer be
  // compared this way.
  EXPECT_EQ(ShortDateString(t), reinterpret_cast<const char16_t*>(date));
  EXPECT_EQ(LongTimeString(t), reinterpret_cast<const char16_t*>(time));
  EXPECT_NE(ShortDateString(t).find(u"21"), std::u16string::npos);
  EXPECT_NE(LongTimeString(t).find(u"05"), std::u16string::npos);
}
#else
// The locale's date (D_FMT) and time (T_FMT) formats: in the C locale
// month/day/two-digit year and a 24-hour time with seconds.
TEST(DiaryLine, DateAndTimeInTheLocaleFormats) {
  // Copied into a string because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string saved = std::setlocale(LC_TIME, nullptr);
  ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
  const std::time_t t = December21At090503();
  EXPECT_EQ(ShortDateString(t), u"12/21/04");
  EXPECT_EQ(LongTimeString(t), u"09:05:03");
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  std::setlocale(LC_TIME, saved.c_str());
}
#endif
