// SPDX-License-Identifier: GPL-3.0-or-later
#include "quiz/grading.h"

namespace quiz {

// Maps scores to grade bands by scanning the lower bounds from the top, so 41 lands in band 3 and
// a negative score falls through to 0.
int BandOf(int score) {
  for (std::size_t i = kGradeBands.size(); i-- > 0;)
    if (score >= kGradeBands[i].Low) return int(i);
  return 0;
}

bool GradeFits(int band, int score) {
  const int own = BandOf(score);
  // For 28 the own band is 2, so band 1 passes too; 29 accepts band 2 alone.
  return band == own || (score == kGradeBands[2].Low && band == own - 1);
}

const char* GradeMessage(std::uint8_t score) { return kGradeBands[std::size_t(BandOf(score))].Message; }

}  // namespace quiz
