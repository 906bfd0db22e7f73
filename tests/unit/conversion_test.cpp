// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>

#include "quiz/grading.h"
#include "sys/sysutils.h"

namespace {
// One row of the table that the first test walks: a text, whether it converts, and the number it
// gives. Rejected rows carry 0 as filler, which is not compared.
struct ConversionCase {
  const char16_t* text;
  bool valid;
  std::int32_t value;
};

// Leading spaces are skipped, but a trailing space or a leading tab is rejected. Hex follows $, x
// or 0x, so $1F is 1 * 16 + 15 = 31. Hex is held to INT_MAX too: 0x7fffffff passes, and $80000000
// is refused rather than wrapped to a negative number.
const ConversionCase kConversions[] = {
    {u"0", true, 0},
    {u"40", true, 40},
    {u"007", true, 7},
    {u"   12", true, 12},
    {u"+5", true, 5},
    {u"-5", true, -5},
    {u"2147483647", true, INT_MAX},
    {u"-2147483648", true, INT_MIN},
    {u"0000000000002147483647", true, INT_MAX},
    {u"$1F", true, 31},
    {u"x10", true, 16},
    {u"X10", true, 16},
    {u"0x7fffffff", true, INT_MAX},
    {u"0Xff", true, 255},
    {u"$", false, 0},
    {u"0x", false, 0},
    {u"2147483648", false, 0},
    {u"-2147483649", false, 0},
    {u"99999999999999999999", false, 0},
    {u"$80000000", false, 0},
    {u"", false, 0},
    {u"   ", false, 0},
    {u"+", false, 0},
    {u"12 ", false, 0},
    {u"1 2", false, 0},
    {u"\t1", false, 0},
    {u"12a", false, 0},
    {u"-$10", false, 0},
    {u"1\n", false, 0},
    {u"\u0661", false, 0},  // an Arabic-Indic digit is not a decimal digit here
    {u"ab", false, 0},
};
}  // namespace

TEST(StrToInt, ClassicRules) {
  for (const ConversionCase& c : kConversions) {
    const std::u16string text = c.text;
    SCOPED_TRACE(ToUtf8(text));
    const auto v = TryStrToInt(text);
    // Fatal on a mismatch, because *v below must not be reached with an empty optional.
    ASSERT_EQ(v.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*v, c.value);
    }
  }
}

TEST(StrToInt, ErrorNamesTheText) {
  try {
    StrToInt(u"99999999999");
    FAIL() << "no error raised";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'99999999999' is not a valid integer value");
    EXPECT_STREQ(e.what(), "'99999999999' is not a valid integer value");
  }
  EXPECT_EQ(StrToInt(u"007"), 7);
}

// The text that the conversion error quotes: as it is, or bounded and
// isolated so that the message around it stays as it reads.
TEST(StrToInt, ErrorQuotesTheTextBoundedAndIsolated) {
  const std::u16string emoji = u"\U0001F600";
  const std::u16string d64(64, u'7');
  // The limit is 64 UTF-16 units, and an emoji takes two. After 63 digits the cut would split the
  // pair, so 63 digits and the ellipsis remain; after 62 the pair ends exactly at 64 and stays.
  // Isolation (U+2068 to U+2069) depends on the part that is kept, hence the bare result for
  // Hebrew beyond the cut.
  const struct {
    const char* what;
    std::u16string text, quoted;
  } cases[] = {
      {"plain", u"12a", u"12a"},
      {"markup stays text", u"<b>5</b>", u"<b>5</b>"},
      {"64 characters", d64, d64},
      {"65 characters", d64 + u"8", d64 + u"\u2026"},
      {"a pair at the cut goes whole", std::u16string(63, u'7') + emoji + u"9", std::u16string(63, u'7') + u"\u2026"},
      {"a pair before the cut stays", std::u16string(62, u'7') + emoji + u"9", std::u16string(62, u'7') + emoji + u"\u2026"},
      {"right-to-left override", u"\u202E123", u"\u2068\u202E123\u2069"},
      {"Arabic letters", u"\u0627\u0644\u0639", u"\u2068\u0627\u0644\u0639\u2069"},
      {"Hebrew beyond the cut is not shown", d64 + u"\u05D0", d64 + u"\u2026"},
      {"a mark within", u"1\u200F2", u"\u20681\u200F2\u2069"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QuotedInMessage(c.text), c.quoted);
    try {
      StrToInt(c.text);
      ADD_FAILURE() << "no error raised";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"'" + c.quoted + u"' is not a valid integer value");
    }
  }
  // A million digits: the conversion reads them all, the message stays short.
  const std::u16string million(1000000, u'9');
  EXPECT_FALSE(TryStrToInt(million));
  try {
    StrToInt(million);
    ADD_FAILURE() << "no error raised for a million digits";
  } catch (const EConvertError& e) {
    // The bare template has 31 units; 64 digits and the one-unit ellipsis add 65, so the message
    // is 96 long.
    EXPECT_EQ(e.Message().size(), std::u16string(u"'' is not a valid integer value").size() + 65);
  }
}

TEST(IntToStr, PlainDecimal) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(40), u"40");
  EXPECT_EQ(IntToStr(-7), u"-7");
  EXPECT_EQ(IntToStr(2147483647), u"2147483647");
  // The lowest value has no positive counterpart in 64 bits, so a conversion that negates first
  // would go wrong here.
  EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(IntToStr(INT64_MAX), u"9223372036854775807");
}

TEST(StrToInt, RoundTripsPrintedValues) {
  // The step, 196611, divides the span of 4294967295 exactly 21845 times, so the walk starts at
  // INT_MIN and lands on INT_MAX. The 64-bit counter can then step past the end without overflow.
  for (std::int64_t v = INT_MIN; v <= INT_MAX; v += 65537 * 3)
    ASSERT_EQ(StrToInt(IntToStr(v)), v);
}

TEST(Grading, BandsWithTwentyEightGood) {
  const struct {
    int from, to;
    const char* message;
  } bands[] = {
      {0, 12, "Правильно решенных примеров мало..."},
      {13, 27, "Удовлетворительно"},
      {28, 35, "Хорошо"},
      {36, 255, "Молодец, так держать!"},
  };
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the last band's loop
  // would not end.
  for (const auto& b : bands)
    for (int s = b.from; s <= b.to; ++s) EXPECT_STREQ(quiz::GradeMessage(static_cast<std::uint8_t>(s)), b.message) << s;
}
