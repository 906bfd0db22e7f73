// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/summary.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "viewer/diary_model.h"

namespace viewer {

std::vector<PupilSummary> Summarize(const DiaryTableModel& rows) {
  std::vector<PupilSummary> pupils;
  std::unordered_map<QString, std::size_t> index;
  for (int r = 0; r < rows.rowCount(); ++r) {
    if (!rows.Counts(r)) continue;
    const quiz::DiaryEntry& e = rows.Entry(r);
    auto [it, added] = index.try_emplace(rows.Key(r), pupils.size());
    if (added) pupils.push_back(PupilSummary{rows.Key(r), {}, {}, 0, 0, 0, std::nullopt});
    pupils[it->second].Runs.push_back(PupilRun{e.Score, e.When, r});
  }
  for (PupilSummary& p : pupils) {
    // The rows came in the table's order; a pupil's runs go by time (and in
    // the files' order where the time ties), and the name shown is the one
    // written in the last run.
    std::sort(p.Runs.begin(), p.Runs.end(), [&rows](const PupilRun& a, const PupilRun& b) {
      if (a.When.has_value() != b.When.has_value()) return a.When.has_value();
      if (a.When && *a.When != *b.When) return *a.When < *b.When;
      return rows.FileOrder(a.Row, b.Row);
    });
    double sum = 0;
    for (const PupilRun& run : p.Runs) {
      sum += run.Score;
      p.Best = std::max(p.Best, run.Score);
    }
    p.Last = p.Runs.back().Score;
    p.Name = QString::fromStdU16String(rows.Entry(p.Runs.back().Row).Name).trimmed();
    p.Mean = sum / double(p.Runs.size());
    if (p.Runs.size() > 1) p.Trend = p.Last - (sum - p.Last) / double(p.Runs.size() - 1);
  }
  std::sort(pupils.begin(), pupils.end(), [](const PupilSummary& a, const PupilSummary& b) {
    const int c = a.Key.localeAwareCompare(b.Key);
    return c != 0 ? c < 0 : a.Key < b.Key;
  });
  return pupils;
}

std::array<int, 4> LastScoreDistribution(const std::vector<PupilSummary>& pupils) {
  std::array<int, 4> counts{};
  for (const PupilSummary& p : pupils) ++counts[std::size_t(BandOf(p.Last))];
  return counts;
}

QString FormatTrend(double value) {
  const double rounded = std::round(value * 10) / 10;
  QString digits = QLocale(QLocale::Russian, QLocale::Russia).toString(std::abs(rounded), 'f', 1);
  if (rounded > 0) return u'+' + digits;
  if (rounded < 0) return QChar(0x2212) + digits;
  return digits;
}

void SummaryModel::SetPupils(std::vector<PupilSummary> pupils) {
  beginResetModel();
  pupils_ = std::move(pupils);
  endResetModel();
}

int SummaryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(pupils_.size()); }

int SummaryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString SummaryModel::Text(int row, int column) const {
  const PupilSummary& p = pupils_[std::size_t(row)];
  const QLocale ru(QLocale::Russian, QLocale::Russia);
  switch (column) {
    case NameColumn: return p.Name;
    case RunsColumn: return QString::number(p.Runs.size());
    case LastColumn: return QString::number(p.Last);
    case BestColumn: return QString::number(p.Best);
    case MeanColumn: return ru.toString(p.Mean, 'f', 1);
    case TrendColumn: return p.Trend ? FormatTrend(*p.Trend) : QStringLiteral("—");
    default: return {};
  }
}

QVariant SummaryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
  if (role == Qt::DisplayRole) return Text(index.row(), index.column());
  if (role == Qt::TextAlignmentRole && index.column() != NameColumn) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole && index.column() == TrendColumn)
    return QStringLiteral("Последний балл против среднего прежних попыток");
  return {};
}

QVariant SummaryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  static const char16_t* const names[] = {u"Ученик", u"Попыток", u"Последний", u"Лучший", u"Средний", u"Тренд"};
  if (section < 0 || section >= ColumnCount) return {};
  return QString::fromUtf16(names[section]);
}

}  // namespace viewer
