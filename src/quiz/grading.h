// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turning a run's score into the grade message of the result window, and the
// four grade bands behind it, for whatever reads the scores back.

#include <array>
#include <cstdint>

namespace quiz {

// A band of scores with one grade message. The good band starts at 28,
// which is 70 % of 40.
struct GradeBand {
  int Low, High;
  const char* Message;    // UTF-8
  const char16_t* Label;  // "13–27"
};
inline constexpr std::array<GradeBand, 4> kGradeBands{{
    {0, 12, "Правильно решенных примеров мало...", u"0–12"},
    {13, 27, "Удовлетворительно", u"13–27"},
    {28, 35, "Хорошо", u"28–35"},
    {36, 40, "Молодец, так держать!", u"36–40"},
}};

// The highest score a run can end with: the press that answers the fortieth
// example can also score the example shown before the run.
inline constexpr int kHighestScore = 41;

// The band of a score, from 0 (the lowest); scores beyond the top band's
// count in it, and scores below 0 in the lowest.
int BandOf(int score);

// Whether the grade of a band belongs to a score: that of the score's own
// band, or for 28, where writers differ (this program gives «Хорошо», others
// «Удовлетворительно»), either of the two.
bool GradeFits(int band, int score);

// The message for a score, UTF-8.
const char* GradeMessage(std::uint8_t score);

}  // namespace quiz
