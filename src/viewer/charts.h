// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two charts: chosen pupils' scores over time, drawn over the four grade
// bands, and the class's last scores counted by band.

#include <QChart>

#include <array>
#include <cstdint>
#include <vector>

#include "viewer/summary.h"

namespace viewer {

// Milliseconds since 1970 in local time for a run's written date and time
// (which is kept as the writer's clock showed it), as a time axis wants.
qint64 ChartTime(std::int64_t writtenSeconds);

// One line series per pupil, named after the pupil, a point per dated run
// (runs whose date cannot be read have no place on a time axis; a line of
// more than 4,096 runs keeps, per 1/1024 of its time, the first, lowest,
// highest and last); behind them one area series per grade band, named
// after the band.
QChart* BuildProgressChart(const std::vector<const PupilSummary*>& pupils);

// A bar per grade band: how many pupils' last scores fall in it.
QChart* BuildDistributionChart(const std::array<int, 4>& counts);

}  // namespace viewer
