// SPDX-License-Identifier: GPL-3.0-or-later
#include "quiz/generator.h"

#include <algorithm>
#include <chrono>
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

ExampleSpec MakeExample(Level level, Stage stage, RandomSource& source) {
  stage = std::clamp(stage, 1, 4);
  ExampleSpec e;
  auto draw = [&](std::int32_t m, std::int32_t base) { return source.Draw(m) + base; };
  auto str = [](std::int32_t v) { return std::to_string(v); };

  if (level == Level::A) {
    if (stage <= 2) {
      e.OperandA = draw(50, 1);
      // Base 0 lets this operand be 0; the sum stays within 1 to 99.
      e.OperandB = draw(50, 0);
      e.ShownValue = e.OperandA + e.OperandB;
    } else {
      e.OperandA = draw(10, 1);
      e.OperandB = draw(10, 1);
      e.ShownValue = e.OperandA * e.OperandB;
    }
    const std::string a = str(e.OperandA), b = str(e.OperandB), s = str(e.ShownValue);
    // Answer and text must change together: with operands 7 and 5, stage 2 prints 12 minus x
    // equals 5, and the answer is 7.
    switch (stage) {
      case 1: e.ExpectedAnswer = e.ShownValue; e.Text = " x  - " + b + " = " + a; break;
      case 2: e.ExpectedAnswer = e.OperandA;   e.Text = s + " - " + " x =" + b; break;
      case 3: e.ExpectedAnswer = e.OperandA;   e.Text = s + " : x =" + b; break;
      default: e.ExpectedAnswer = e.OperandB;  e.Text = a + " x =" + s; break;
    }
  } else {
    if (stage <= 2) {
      e.OperandA = draw(200, 100);
      e.OperandB = draw(200, 100);
      e.ShownValue = e.OperandA + e.OperandB;
    } else {
      // Operands of 10 to 59 and 3 to 9 give products from 30 to 531.
      e.OperandA = draw(50, 10);
      e.OperandB = draw(7, 3);
      e.ShownValue = e.OperandA * e.OperandB;
    }
    const std::string a = str(e.OperandA), b = str(e.OperandB), s = str(e.ShownValue);
    switch (stage) {
      case 1: e.ExpectedAnswer = e.ShownValue; e.Text = "x - " + b + " = " + a; break;
      case 2: e.ExpectedAnswer = e.OperandB;   e.Text = a + " + " + " x =" + s; break;
      case 3: e.ExpectedAnswer = e.ShownValue; e.Text = "x : " + b + " = " + a; break;
      default: e.ExpectedAnswer = e.OperandA;  e.Text = s + " : x = " + b; break;
    }
  }
  return e;
}

ExampleSpec NextExample(Level level, Stage stage) {
  const DayClock& clock = Clock();
  RandomSource source(static_cast<std::uint32_t>(clock ? clock() : UtcMillisecondsOfDay()));
  return MakeExample(level, stage, source);
}

}  // namespace quiz
