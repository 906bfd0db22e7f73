// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two charts: chosen pupils' scores over time, drawn over the four grade
// bands, and the class's last scores counted by band; each with a text that
// says in words what it shows, for a screen reader and for the report.

#include <QChart>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include "viewer/summary.h"

namespace viewer {

// Milliseconds since 1970 in local time for a run's written date and time
// (which is kept as the writer's clock showed it), as a time axis wants.
qint64 ChartTime(std::int64_t writtenSeconds);

// Up to this many chosen pupils get a line each; more would be a mass of
// colour, so the chart shows the class's mean per day and the chosen pupils'
// last scores instead.
inline constexpr int kMostLines = 12;

// One line series per chosen pupil, named after the pupil, a point per dated
// run (runs whose date cannot be read have no place on a time axis; a line of
// more than 4,096 runs keeps, per 1/1024 of its time, the first, lowest,
// highest and last), each in a colour of its own; behind them one area
// series per grade band, named after the band. Past kMostLines chosen
// pupils: a line of the mean score per day over all `pupils` (the chosen
// ones where none are given) and a point per chosen pupil's last run, the
// title saying so; each point is named
// («name: score») in a column at the plot's right, joined to it by a line,
// no label over another. On the screen such a chart is as tall as its
// labels need in the legend's font, and sets that as its view's least size
// (a view in a scroll area then scrolls); on paper (PaperCharts) it keeps
// the size it is drawn at and its labels' font shrinks to fit.
QChart* BuildProgressChart(const std::vector<const PupilSummary*>& chosen, const std::vector<PupilSummary>& pupils = {});

// Brings a progress chart that BuildProgressChart made for `drawn` (a line
// per pupil) up to `chosen`, the same pupils by the same names whose runs
// only grew past the ones drawn, as lines appended to a diary make them:
// their points added, the time axis and the bands stretched, so that it
// shows what a chart built anew for `chosen` would. False, the chart left
// as it was, where that cannot be (other pupils or names, runs that do not
// begin with the drawn ones, a time axis of another kind): build it anew.
bool ExtendProgressChart(QChart* chart, const std::vector<const PupilSummary*>& chosen,
                         const std::vector<PupilSummary>& drawn);

// What the progress chart shows, in sentences.
QString ProgressChartText(const std::vector<const PupilSummary*>& chosen, const std::vector<PupilSummary>& pupils = {});

// A bar per grade band: how many pupils' last scores fall in it.
QChart* BuildDistributionChart(const std::array<int, 4>& counts);

// What the distribution chart shows, in a sentence.
QString DistributionChartText(const std::array<int, 4>& counts);

// While one is alive, the charts built are for paper (the printed or saved
// report): white with Qt's dark texts whatever the screen's theme, not the
// dark theme's colours.
class PaperCharts {
 public:
  PaperCharts();
  ~PaperCharts();
  PaperCharts(const PaperCharts&) = delete;
  PaperCharts& operator=(const PaperCharts&) = delete;
};

}  // namespace viewer
