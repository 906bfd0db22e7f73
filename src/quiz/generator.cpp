// SPDX-License-Identifier: GPL-3.0-or-later
#include "quiz/generator.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <utility>

namespace quiz {

// Makes equations by drawing two operands, deriving a third number from them and printing two of
// the three beside x. NextExample takes its seed from the installed clock, or from UTC time when
// that clock is empty, and passes a local source to MakeExample, so only the clock carries over
// between calls. Draw steps the seed before using it, wrapping modulo 2^32, and scales it by the
// high half of a 64-bit product: a new seed of 0x80000000 with m = 50 gives 25.
std::int32_t RandomSource::Draw(std::int32_t m) {
  seed_ = seed_ * 134775813u + 1u;
  const std::uint64_t product = std::uint64_t{seed_} * static_cast<std::uint32_t>(m);
  return static_cast<std::int32_t>(product >> 32);
}

std::int32_t UtcMillisecondsOfDay() {
  using namespace std::chrono;
  const auto now = time_point_cast<milliseconds>(system_clock::now()).time_since_epoch();
  // The system clock counts UTC without leap seconds, so the day is 86 400 000 ms.
  const auto ms = now.count() % (24LL * 60 * 60 * 1000);
  // The remainder keeps the sign of the count, so a clock set before 1970 gives a negative one: -1
  // becomes 86399999.
  return static_cast<std::int32_t>(ms < 0 ? ms + 24LL * 60 * 60 * 1000 : ms);
}

namespace {
// Built on first use, so SetDayClock also works from another file's static initialisation.
DayClock& Clock() {
  static DayClock clock;
  return clock;
}
}  // namespace

void SetDayClock(DayClock clock) { Clock() = std::move(clock); }

namespace {
// One form of example: the two draws (a number in 0 .. Range - 1, plus
// Base), OperandA's first; the value shown, their sum or product; which of
// the three the pupil answers; and the text, where {a}, {b} and {s} stand
// for OperandA, OperandB and ShownValue.
struct Form {
  std::int32_t RangeA, BaseA, RangeB, BaseB;
  bool Product;
  char Answer;  // 'a', 'b' or 's'
  const char* Text;
};

// Each level's forms by stage, 1 to 4.
constexpr Form kForms[2][4] = {
    {
        {50, 1, 50, 0, false, 's', " x  - {b} = {a}"},
        {50, 1, 50, 0, false, 'a', "{s} -  x ={b}"},
        {10, 1, 10, 1, true, 'a', "{s} : x ={b}"},
        {10, 1, 10, 1, true, 'b', "{a} x ={s}"},
    },
    {
        {200, 100, 200, 100, false, 's', "x - {b} = {a}"},
        {200, 100, 200, 100, false, 'b', "{a} +  x ={s}"},
        {50, 10, 7, 3, true, 's', "x : {b} = {a}"},
        {50, 10, 7, 3, true, 'a', "{s} : x = {b}"},
    },
};

std::string Fill(const char* pattern, const ExampleSpec& e) {
  std::string text;
  for (const char* p = pattern; *p; ++p) {
    if (*p == '{' && p[1] && p[2] == '}') {
      text += std::to_string(p[1] == 'a' ? e.OperandA : p[1] == 'b' ? e.OperandB : e.ShownValue);
      p += 2;
    } else {
      text += *p;
    }
  }
  return text;
}
}  // namespace

ExampleSpec MakeExample(Level level, Stage stage, RandomSource& source) {
  const auto& forms = kForms[level == Level::A ? 0 : 1];
  const Form& form = forms[std::size_t(std::clamp(stage, 1, int(std::size(forms))) - 1)];
  ExampleSpec e;
  e.OperandA = source.Draw(form.RangeA) + form.BaseA;
  e.OperandB = source.Draw(form.RangeB) + form.BaseB;
  e.ShownValue = form.Product ? e.OperandA * e.OperandB : e.OperandA + e.OperandB;
  e.ExpectedAnswer = form.Answer == 'a' ? e.OperandA : form.Answer == 'b' ? e.OperandB : e.ShownValue;
  e.Text = Fill(form.Text, e);
  return e;
}

ExampleSpec NextExample(Level level, Stage stage) {
  const DayClock& clock = Clock();
  RandomSource source(static_cast<std::uint32_t>(clock ? clock() : UtcMillisecondsOfDay()));
  return MakeExample(level, stage, source);
}

}  // namespace quiz
