// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Each pupil's runs among the rows the table shows, and the table of them:
// runs, last score, best, mean, and the trend (the last score against the
// mean of the runs before it). Pupils are told apart by NameKey.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "quiz/grading.h"

namespace viewer {

class DiaryTableModel;

// The four grade bands of a run's score, from the lowest: the drill's own.
using quiz::BandOf;
using quiz::GradeBand;
using quiz::kGradeBands;

// A run's time in seconds (as ParseDiaryDateTime gives it) or none, read as
// a std::optional<std::int64_t> reads, in 8 bytes rather than 16.
class RunTime {
 public:
  RunTime() = default;
  RunTime(std::nullopt_t) {}
  RunTime(std::int64_t seconds) : seconds_(seconds) {}
  RunTime(const std::optional<std::int64_t>& seconds) : seconds_(seconds ? *seconds : kNone) {}
  bool has_value() const { return seconds_ != kNone; }
  explicit operator bool() const { return has_value(); }
  const std::int64_t& operator*() const { return seconds_; }
  std::int64_t value() const {
    if (!has_value()) throw std::bad_optional_access();
    return seconds_;
  }
  operator std::optional<std::int64_t>() const { return has_value() ? std::optional(seconds_) : std::nullopt; }
  friend bool operator==(RunTime a, RunTime b) { return a.seconds_ == b.seconds_; }

 private:
  // No date and time the diary can hold comes this early.
  static constexpr std::int64_t kNone = INT64_MIN;
  std::int64_t seconds_ = kNone;
};

struct PupilRun {
  PupilRun() = default;
  explicit PupilRun(int score, std::optional<std::int64_t> when, int row) : When(when), Score(score), Row(row) {}
  // 16 bytes: a whole school's summary holds millions.
  RunTime When;
  int Score = 0;
  int Row = 0;                        // the row's id in the table (DiaryTableModel::ForEachCounted)
};

struct PupilSummary {
  QString Key;
  QString Name;                 // as written in the pupil's last run, cut as a cell (CellText)
  std::vector<PupilRun> Runs;   // by time; runs of unreadable date last, in file order
  int Last = 0, Best = 0;
  double Mean = 0;
  std::optional<double> Trend;  // none for a single run
};

// The pupils of the rows that the model shows and that count (whole,
// readable, plausible lines only: DiaryTableModel::Counts), ordered by name.
// With `only`, just those pupils (by key).
std::vector<PupilSummary> Summarize(const DiaryTableModel& rows, const QStringList& only = {});

// How many pupils' last scores fall in each band.
std::array<int, 4> LastScoreDistribution(const std::vector<PupilSummary>& pupils);

// "+2,5", "−1,0", "0,0": one decimal, Russian comma, a sign always.
QString FormatTrend(double value);

class SummaryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { NameColumn, RunsColumn, LastColumn, BestColumn, MeanColumn, TrendColumn, ColumnCount };

  using QAbstractTableModel::QAbstractTableModel;

  // The pupils, in name order. Only what differs changes (rows inserted,
  // removed or changed, never a reset), so a view keeps its selection.
  void SetPupils(std::vector<PupilSummary> pupils);
  // New figures for some pupils (by key; as Summarize(rows, keys) gives
  // them, none for a pupil gone), the others kept.
  void UpdatePupils(std::vector<PupilSummary> touched, const QStringList& keys);
  // The same for the pupils the table's last append touched (by key), from
  // what it appended (DiaryTableModel::AppendedIds): a pupil's new runs go
  // into her list, at the cost of her runs, not of her rows in the table; a
  // pupil first met and one whose row went (a pending line replaced) are
  // summed up from their rows again.
  void TakeAppended(const DiaryTableModel& rows, const QStringList& keys);
  const std::vector<PupilSummary>& Pupils() const { return pupils_; }
  QString Text(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 signals:
  // These pupils' figures changed, came or went (by key): what a chart of
  // them draws is to be drawn again.
  void PupilsChanged(const QStringList& keys);

 private:
  // UpdatePupils without its signal: the keys of the pupils that changed.
  QStringList Replace(std::vector<PupilSummary> touched, const QStringList& keys);

  std::vector<PupilSummary> pupils_;
};

}  // namespace viewer
