// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turning a run's score into the grade message of the result window, and the
// four grade bands behind it, for whatever reads the scores back.

#include <array>
#include <cstddef>
#include <cstdint>

#include "quiz/generator.h"

namespace quiz {

// A band of scores with one grade message.
struct GradeBand {
  int Low, High;
  const char* Message;    // UTF-8
  const char16_t* Label;  // its scores as the viewer names them: "13–27"
};

namespace detail {
// The bands' edges as parts of the run: the lowest band reaches 30 % of it,
// the good band starts at 70 % and the top band at 90 %.
inline constexpr int kBandLows[] = {0, ExamplesPerRun * 3 / 10 + 1, ExamplesPerRun * 7 / 10, ExamplesPerRun * 9 / 10};
constexpr int BandHigh(std::size_t band) { return band + 1 < std::size(kBandLows) ? kBandLows[band + 1] - 1 : ExamplesPerRun; }

// "LOW–HIGH" with an en dash, made when compiling from the band's own numbers.
using LabelText = std::array<char16_t, 16>;
constexpr LabelText BandLabel(int low, int high) {
  LabelText text{};
  std::size_t at = 0;
  auto put = [&](int n) {
    char16_t digits[12]{};
    std::size_t count = 0;
    do digits[count++] = char16_t(u'0' + n % 10); while ((n /= 10) > 0);
    while (count > 0) text[at++] = digits[--count];
  };
  put(low);
  text[at++] = u'\u2013';
  put(high);
  return text;
}
inline constexpr LabelText kBandLabels[] = {BandLabel(kBandLows[0], BandHigh(0)), BandLabel(kBandLows[1], BandHigh(1)),
                                            BandLabel(kBandLows[2], BandHigh(2)), BandLabel(kBandLows[3], BandHigh(3))};
}  // namespace detail

inline constexpr std::array<GradeBand, 4> kGradeBands{{
    {detail::kBandLows[0], detail::BandHigh(0), "Правильно решенных примеров мало...", detail::kBandLabels[0].data()},
    {detail::kBandLows[1], detail::BandHigh(1), "Удовлетворительно", detail::kBandLabels[1].data()},
    {detail::kBandLows[2], detail::BandHigh(2), "Хорошо", detail::kBandLabels[2].data()},
    {detail::kBandLows[3], detail::BandHigh(3), "Молодец, так держать!", detail::kBandLabels[3].data()},
}};

// The highest score the reader of a diary takes as one a run can end with.
// This program's runs end at most at ExamplesPerRun: the press that issues
// the first example never scores. Diaries written by other builds of the
// drill can hold one more, so the reader and the viewer keep it as
// plausible.
inline constexpr int kHighestScore = ExamplesPerRun + 1;

// The band of a score, from 0 (the lowest); scores beyond the top band's
// count in it, and scores below 0 in the lowest.
int BandOf(int score);

// Whether the grade of a band belongs to a score: that of the score's own
// band, or for the good band's lowest score, where writers differ (this
// program gives «Хорошо», others «Удовлетворительно»), either of the two.
bool GradeFits(int band, int score);

// The message for a score, UTF-8.
const char* GradeMessage(std::uint8_t score);

}  // namespace quiz
