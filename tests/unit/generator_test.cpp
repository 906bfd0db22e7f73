// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "quiz/generator.h"

using quiz::ExampleSpec;
using quiz::Level;

namespace {

// One expected example: `seed` starts a fresh RandomSource, and the remaining fields are what
// MakeExample must return for that level and stage.
struct FormCase {
  Level level;
  int stage;
  std::uint32_t seed;
  // `shown` is the sum or product of `a` and `b` even where the text leaves it out: for " x  - 23
  // = 17" it is 17 + 23 = 40, which there is also the answer.
  int a, b, shown, answer;
  const char* text;
};

// For each of the eight forms, a seed that yields the operands of the examples
// a pupil sees in the descriptions of the drill, spaces exact.
const FormCase kForms[] = {
    {Level::A, 1, 2974, 17, 23, 40, 40, " x  - 23 = 17"},
    {Level::A, 2, 2974, 17, 23, 40, 17, "40 -  x =23"},
    {Level::A, 3, 85, 7, 6, 42, 7, "42 : x =6"},
    {Level::A, 4, 85, 7, 6, 42, 6, "7 x =42"},
    {Level::B, 1, 88485, 230, 150, 380, 380, "x - 150 = 230"},
    {Level::B, 2, 88485, 230, 150, 380, 150, "230 +  x =380"},
    {Level::B, 3, 1253, 25, 7, 175, 175, "x : 7 = 25"},
    {Level::B, 4, 1253, 25, 7, 175, 25, "175 : x = 7"},
};

class DayClockFixture : public ::testing::Test {
 protected:
  // Runs after the test body has returned, when a clock lambda that captured one of its locals by
  // reference must no longer be called.
  void TearDown() override { quiz::SetDayClock({}); }
};

}  // namespace

TEST(RandomSource, StepsTheSeedAndTakesTheHighWord) {
  quiz::RandomSource r(0);
  EXPECT_EQ(r.Draw(50), 0);
  EXPECT_EQ(r.SeedValue(), 1u);
  // 1 * 134775813 + 1, then the high word of 134775814 * 1000.
  EXPECT_EQ(r.Draw(1000), static_cast<int>((134775814ull * 1000) >> 32));
  EXPECT_EQ(r.SeedValue(), 134775814u);

  // The step wraps modulo 2^32.
  quiz::RandomSource w(0xFFFFFFFFu);
  w.Draw(10);
  EXPECT_EQ(w.SeedValue(), static_cast<std::uint32_t>(0xFFFFFFFFull * 134775813ull + 1));
}

TEST(RandomSource, DrawsStayBelowTheLimit) {
  quiz::RandomSource r(12345);
  // The source is not restarted between limits, so each limit meets a different stretch of the
  // sequence. INT_MAX makes the product of seed and limit need 64 bits.
  for (int m : {1, 2, 7, 10, 50, 200, INT_MAX})
    for (int i = 0; i < 2000; ++i) {
      const int v = r.Draw(m);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, m);
    }
}

TEST(Generator, EveryFormHasItsOperandsAnswerAndExactText) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.text);
    quiz::RandomSource source(c.seed);
    const ExampleSpec e = quiz::MakeExample(c.level, c.stage, source);
    EXPECT_EQ(e.OperandA, c.a);
    EXPECT_EQ(e.OperandB, c.b);
    EXPECT_EQ(e.ShownValue, c.shown);
    EXPECT_EQ(e.ExpectedAnswer, c.answer);
    EXPECT_EQ(e.Text, c.text);
  }
}

TEST(Generator, OperandADrawnBeforeOperandB) {
  // Level B stage 3 draws 50 then 7: swapping the order would give other values.
  quiz::RandomSource probe(1253);
  // Declarators in one declaration are evaluated left to right, so the draw of 50 surely precedes
  // the draw of 7. Here they give 15 and 4, hence operands 25 and 7.
  const int first = probe.Draw(50), second = probe.Draw(7);
  quiz::RandomSource source(1253);
  const ExampleSpec e = quiz::MakeExample(Level::B, 3, source);
  EXPECT_EQ(e.OperandA, first + 10);
  EXPECT_EQ(e.OperandB, second + 3);
}

TEST(Generator, ZeroOperandInLevelAFirstStages) {
  // Seed 0 draws R(50) = 0 first; find a seed whose second draw is 0 as well.
  for (std::uint32_t seed = 0; seed < 100000; ++seed) {
    quiz::RandomSource probe(seed);
    probe.Draw(50);
    if (probe.Draw(50) != 0) continue;
    // The probe has already moved two steps on, so each example needs its own source starting from
    // the same seed.
    quiz::RandomSource s1(seed), s2(seed);
    const ExampleSpec e1 = quiz::MakeExample(Level::A, 1, s1);
    const ExampleSpec e2 = quiz::MakeExample(Level::A, 2, s2);
    const std::string a = std::to_string(e1.OperandA);
    EXPECT_EQ(e1.Text, " x  - 0 = " + a);
    EXPECT_EQ(e1.ExpectedAnswer, e1.OperandA);
    EXPECT_EQ(e2.Text, a + " -  x =0");
    EXPECT_EQ(e2.ExpectedAnswer, e1.OperandA);
    return;
  }
  FAIL() << "no seed gives a zero second operand";
}

TEST(Generator, RangesAndExtremesOverASweepOfSeeds) {
  // The exact extremes that the sweep must reach, not mere bounds: a generator with a narrower
  // range fails just as one with a wider range does.
  struct Range {
    Level level;
    int stage;
    int aMin, aMax, bMin, bMax, answerMax;
  };
  const Range ranges[] = {
      {Level::A, 1, 1, 50, 0, 49, 99},   {Level::A, 2, 1, 50, 0, 49, 50},
      {Level::A, 3, 1, 10, 1, 10, 10},   {Level::A, 4, 1, 10, 1, 10, 10},
      {Level::B, 1, 100, 299, 100, 299, 598}, {Level::B, 2, 100, 299, 100, 299, 299},
      {Level::B, 3, 10, 59, 3, 9, 531},  {Level::B, 4, 10, 59, 3, 9, 59},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << "level " << (r.level == Level::A ? 'A' : 'B') << " stage " << r.stage);
    // Each starts at the far end, so the first example replaces them all.
    int aLo = INT_MAX, aHi = INT_MIN, bLo = INT_MAX, bHi = INT_MIN, answerHi = INT_MIN;
    for (std::uint32_t seed = 0; seed < 200000; ++seed) {
      // The multiplier spreads the seeds from 0 to 86199569 without wrapping. The sweep must be
      // long, since the largest answer needs both operands at their maximum in one example, such
      // as 299 + 299 = 598.
      quiz::RandomSource source(seed * 431u);
      const ExampleSpec e = quiz::MakeExample(r.level, r.stage, source);
      aLo = std::min(aLo, e.OperandA), aHi = std::max(aHi, e.OperandA);
      bLo = std::min(bLo, e.OperandB), bHi = std::max(bHi, e.OperandB);
      answerHi = std::max(answerHi, e.ExpectedAnswer);
      ASSERT_GE(e.ExpectedAnswer, 0);
      // The answer really solves the equation shown.
      switch (r.stage) {
        // The cases put the answer back into the equation, by the numbers of kForms: 40 - 23 = 17
        // here, then 40 - 17 = 23 or 230 + 150 = 380, then 42 / 7 = 6 or 175 / 7 = 25, and last 7
        // * 6 = 42 or 175 / 7 = 25.
        case 1: ASSERT_EQ(e.ExpectedAnswer - e.OperandB, e.OperandA); break;
        case 2: ASSERT_EQ(r.level == Level::A ? e.ShownValue - e.ExpectedAnswer : e.OperandA + e.ExpectedAnswer,
                          r.level == Level::A ? e.OperandB : e.ShownValue); break;
        case 3: ASSERT_EQ(r.level == Level::A ? e.ShownValue / e.ExpectedAnswer : e.ExpectedAnswer / e.OperandB,
                          r.level == Level::A ? e.OperandB : e.OperandA); break;
        default: ASSERT_EQ(r.level == Level::A ? e.OperandA * e.ExpectedAnswer : e.ShownValue / e.OperandB,
                           r.level == Level::A ? e.ShownValue : e.ExpectedAnswer); break;
      }
    }
    EXPECT_EQ(aLo, r.aMin);
    EXPECT_EQ(aHi, r.aMax);
    EXPECT_EQ(bLo, r.bMin);
    EXPECT_EQ(bHi, r.bMax);
    EXPECT_EQ(answerHi, r.answerMax);
  }
}

TEST_F(DayClockFixture, ReseedsFromTheTimeOfDay) {
  int now = 2974;
  // Captured by reference, so the later assignment to `now` moves the clock without installing it
  // again. The times 2974 and 85 are seeds from kForms, which is why the same texts come out.
  quiz::SetDayClock([&] { return now; });
  const ExampleSpec first = quiz::NextExample(Level::A, 1);
  const ExampleSpec again = quiz::NextExample(Level::A, 1);
  EXPECT_EQ(first.Text, " x  - 23 = 17");
  EXPECT_EQ(again.Text, first.Text);  // the same millisecond, the same example
  now = 85;
  EXPECT_EQ(quiz::NextExample(Level::A, 3).Text, "42 : x =6");
}

TEST(Generator, SystemClockIsTheUtcTimeOfDay) {
  const std::int32_t ms = quiz::UtcMillisecondsOfDay();
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 24 * 60 * 60 * 1000);
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
#if defined(_WIN32)
  // The two functions take their arguments in opposite order.
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  const int expected = ((utc.tm_hour * 60 + utc.tm_min) * 60 + utc.tm_sec) * 1000;
  // Within two seconds of the C library's own reading (a midnight wrap aside).
  const int diff = std::abs(ms - expected);
  // If midnight falls between the two readings, say 86399990 and then 0, the difference is nearly
  // a whole day and still counts as close.
  EXPECT_TRUE(diff < 2000 || diff > 24 * 60 * 60 * 1000 - 2000) << ms << " vs " << expected;
}

// The values agree with n / 10 + 1 in whole numbers: 9 still gives stage 1, 10 begins stage 2, and
// 39 gives stage 4.
TEST(Generator, StageOfTheNextExample) {
  EXPECT_EQ(quiz::StageFor(0), 1);
  EXPECT_EQ(quiz::StageFor(9), 1);
  EXPECT_EQ(quiz::StageFor(10), 2);
  EXPECT_EQ(quiz::StageFor(29), 3);
  EXPECT_EQ(quiz::StageFor(39), 4);
}
