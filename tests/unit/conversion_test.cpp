// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>

#include "quiz/grading.h"
#include "sys/sysutils.h"

namespace {
struct ConversionCase {
  const char16_t* text;
  bool valid;
  std::int32_t value;
};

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

TEST(IntToStr, PlainDecimal) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(40), u"40");
  EXPECT_EQ(IntToStr(-7), u"-7");
  EXPECT_EQ(IntToStr(2147483647), u"2147483647");
  EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(IntToStr(INT64_MAX), u"9223372036854775807");
}

TEST(StrToInt, RoundTripsPrintedValues) {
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
  for (const auto& b : bands)
    for (int s = b.from; s <= b.to; ++s) EXPECT_STREQ(quiz::GradeMessage(static_cast<std::uint8_t>(s)), b.message) << s;
}
