// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The example generator: one-step equations in x for the two levels and four
// stages of a run. Each example re-seeds the random source from the time of day,
// so two examples asked for within the same millisecond are the same.
//
// No windowing code here; the quiz window turns the text into its own string type.

#include <cstdint>
#include <functional>
#include <string>

namespace quiz {

enum class Level { A, B };

// 1 to 4; a run's examples 1-10 are stage 1, 11-20 stage 2 and so on.
using Stage = int;

constexpr int ExamplesPerStage = 10;
constexpr int ExamplesPerRun = 40;

struct ExampleSpec {
  std::int32_t OperandA = 0;
  std::int32_t OperandB = 0;
  std::int32_t ShownValue = 0;
  std::int32_t ExpectedAnswer = 0;
  std::string Text;  // the equation as displayed, ASCII
};

// The classic linear congruential source: the seed steps by
// seed * 134775813 + 1 (mod 2^32) and a draw of m takes the high 32 bits of
// the 64-bit product of the new seed and m.
class RandomSource {
 public:
  explicit RandomSource(std::uint32_t seed = 0) : seed_(seed) {}
  void Seed(std::uint32_t seed) { seed_ = seed; }
  std::uint32_t SeedValue() const { return seed_; }
  // A number in 0 .. m - 1; m must be positive.
  std::int32_t Draw(std::int32_t m);

 private:
  std::uint32_t seed_;
};

// Milliseconds since midnight UTC: ((h * 60 + m) * 60 + s) * 1000 + ms.
std::int32_t UtcMillisecondsOfDay();

// Where the generator reads the time of day; tests put a fixed clock here.
using DayClock = std::function<std::int32_t()>;
void SetDayClock(DayClock clock);  // an empty clock restores the system clock

// The example for a level and stage built from the source as it stands:
// OperandA is drawn first, OperandB second. A stage outside 1-4 is taken
// as the nearest one.
ExampleSpec MakeExample(Level level, Stage stage, RandomSource& source);

// Re-seeds from the day clock, then makes the example.
ExampleSpec NextExample(Level level, Stage stage);

// The stage of the next example when `issued` examples of the run are out.
constexpr Stage StageFor(int issued) { return issued / ExamplesPerStage + 1; }

}  // namespace quiz
