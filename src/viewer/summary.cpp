// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/summary.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "viewer/diary_model.h"
#include "viewer/diary_source.h"

namespace viewer {

namespace {

// A pupil's runs go by time (and in the files' order where the time ties:
// an order of every run), those without a time last.
bool RunBefore(const DiaryTableModel& rows, const PupilRun& a, const PupilRun& b) {
  if (a.When.has_value() != b.When.has_value()) return a.When.has_value();
  if (a.When && *a.When != *b.When) return *a.When < *b.When;
  return rows.FileOrderById(a.Row, b.Row);
}

void Complete(PupilSummary& p, const DiaryTableModel& rows) {
  // The rows came in the table's order, or a pupil's own in the files'
  // order: either way the runs are put in RunBefore's order, and the name
  // shown is the one written in the last run.
  auto before = [&rows](const PupilRun& a, const PupilRun& b) { return RunBefore(rows, a, b); };
  // A table sorted by date, or a diary written in time order, gives them in
  // order already.
  if (!std::is_sorted(p.Runs.begin(), p.Runs.end(), before)) std::sort(p.Runs.begin(), p.Runs.end(), before);
  double sum = 0;
  for (const PupilRun& run : p.Runs) {
    sum += run.Score;
    p.Best = std::max(p.Best, run.Score);
  }
  p.Last = p.Runs.back().Score;
  // Cut as a cell is: the chart's legend and the report lay out what they
  // are given, at a cost that grows with the square of its length.
  p.Name = CellText(rows.NameById(p.Runs.back().Row).trimmed());
  p.Mean = sum / double(p.Runs.size());
  if (p.Runs.size() > 1) p.Trend = p.Last - (sum - p.Last) / double(p.Runs.size() - 1);
}

bool ByName(const PupilSummary& a, const PupilSummary& b) {
  const int c = a.Key.localeAwareCompare(b.Key);
  return c != 0 ? c < 0 : a.Key < b.Key;
}

bool SameFigures(const PupilSummary& a, const PupilSummary& b) {
  if (a.Name != b.Name || a.Runs.size() != b.Runs.size() || a.Last != b.Last || a.Best != b.Best || a.Mean != b.Mean ||
      a.Trend != b.Trend)
    return false;
  for (std::size_t i = 0; i < a.Runs.size(); ++i)
    if (a.Runs[i].Score != b.Runs[i].Score || a.Runs[i].When != b.Runs[i].When || a.Runs[i].Row != b.Runs[i].Row)
      return false;
  return true;
}

}  // namespace

namespace {

// The whole class: each part of the table (on a thread of its own for a
// large one) counts its rows per pupil, then writes them into its place in
// each pupil's list, which is made once at its size, so that a pupil's runs
// stay in the table's order.
std::vector<PupilSummary> SummarizeAll(const DiaryTableModel& rows) {
  const int n = rows.rowCount();
  const std::size_t parts = PartsFor(n, 50000);
  const std::size_t pupilCount = rows.PupilCount();
  auto from = [&](std::size_t k) { return int(std::size_t(n) * k / parts); };
  std::vector<std::vector<std::size_t>> at(parts, std::vector<std::size_t>(pupilCount, 0));
  ParallelFor(parts, [&](std::size_t k) {
    rows.ForEachCounted([&](int, std::uint32_t pupil, int, std::optional<std::int64_t>) { ++at[k][pupil]; }, from(k),
                        from(k + 1));
  });
  std::vector<PupilSummary> pupils;
  std::vector<std::size_t> place(pupilCount, SIZE_MAX);
  for (std::uint32_t p = 0; p < pupilCount; ++p) {
    std::size_t total = 0;
    for (std::size_t k = 0; k < parts; ++k) total += std::exchange(at[k][p], total);
    if (total == 0) continue;
    place[p] = pupils.size();
    pupils.push_back(PupilSummary{rows.PupilKey(p), {}, {}, 0, 0, 0, std::nullopt});
    pupils.back().Runs.resize(total);
  }
  ParallelFor(parts, [&](std::size_t k) {
    rows.ForEachCounted(
        [&](int row, std::uint32_t pupil, int score, std::optional<std::int64_t> when) {
          pupils[place[pupil]].Runs[at[k][pupil]++] = PupilRun{score, when, row};
        },
        from(k), from(k + 1));
  });
  return pupils;
}

}  // namespace

std::vector<PupilSummary> Summarize(const DiaryTableModel& rows, const QStringList& only) {
  std::vector<PupilSummary> pupils;
  if (only.isEmpty()) {
    pupils = SummarizeAll(rows);
  } else {
    // Some pupils of a large class (an append's): only their rows are read.
    const QSet<QString> wanted(only.begin(), only.end());
    std::vector<char> mask(rows.PupilCount(), 0);
    for (std::uint32_t p = 0; p < rows.PupilCount(); ++p) mask[p] = wanted.contains(rows.PupilKey(p));
    std::vector<std::size_t> place(rows.PupilCount(), SIZE_MAX);
    rows.ForEachCountedOf(mask, [&](int row, std::uint32_t pupil, int score, std::optional<std::int64_t> when) {
      if (place[pupil] == SIZE_MAX) {
        place[pupil] = pupils.size();
        pupils.push_back(PupilSummary{rows.PupilKey(pupil), {}, {}, 0, 0, 0, std::nullopt});
      }
      pupils[place[pupil]].Runs.push_back(PupilRun{score, when, row});
    });
  }
  for (PupilSummary& p : pupils) Complete(p, rows);
  std::sort(pupils.begin(), pupils.end(), ByName);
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
  // Row by row, not a reset, so that the view keeps its selection: the
  // lists are both in name order.
  QStringList changed;
  std::size_t at = 0;
  for (PupilSummary& p : pupils) {
    while (at < pupils_.size() && ByName(pupils_[at], p)) {
      changed << pupils_[at].Key;
      beginRemoveRows({}, int(at), int(at));
      pupils_.erase(pupils_.begin() + std::ptrdiff_t(at));
      endRemoveRows();
    }
    if (at < pupils_.size() && pupils_[at].Key == p.Key) {
      if (!SameFigures(pupils_[at], p)) {
        changed << p.Key;
        pupils_[at] = std::move(p);
        emit dataChanged(index(int(at), 0), index(int(at), ColumnCount - 1));
      } else {
        pupils_[at] = std::move(p);
      }
    } else {
      changed << p.Key;
      beginInsertRows({}, int(at), int(at));
      pupils_.insert(pupils_.begin() + std::ptrdiff_t(at), std::move(p));
      endInsertRows();
    }
    ++at;
  }
  if (at < pupils_.size()) {
    for (std::size_t i = at; i < pupils_.size(); ++i) changed << pupils_[i].Key;
    beginRemoveRows({}, int(at), int(pupils_.size()) - 1);
    pupils_.erase(pupils_.begin() + std::ptrdiff_t(at), pupils_.end());
    endRemoveRows();
  }
  if (!changed.isEmpty()) emit PupilsChanged(changed);
}

void SummaryModel::UpdatePupils(std::vector<PupilSummary> touched, const QStringList& keys) {
  const QStringList changed = Replace(std::move(touched), keys);
  if (!changed.isEmpty()) emit PupilsChanged(changed);
}

void SummaryModel::TakeAppended(const DiaryTableModel& rows, const QStringList& keys) {
  std::unordered_map<QString, std::vector<PupilRun>> added;
  rows.ForEachCountedById(rows.AppendedIds(), [&](int row, std::uint32_t pupil, int score, std::optional<std::int64_t> when) {
    added[rows.PupilKey(pupil)].push_back(PupilRun{score, when, row});
  });
  const QString gone = rows.AppendGone() == DiaryTableModel::kNoPupil ? QString() : rows.PupilKey(rows.AppendGone());
  QStringList again, changed;
  for (const QString& key : keys) {
    const auto was = std::find_if(pupils_.begin(), pupils_.end(), [&key](const PupilSummary& p) { return p.Key == key; });
    const auto runs = added.find(key);
    if (key == gone || (was == pupils_.end() && runs != added.end())) {
      again << key;
      continue;
    }
    // No run of hers that counts (a line that does not, one the filter
    // hides): as she was.
    if (runs == added.end()) continue;
    // The drill writes in time order: her new runs mostly come after hers,
    // and where they do not, Complete puts them in their places.
    was->Runs.insert(was->Runs.end(), runs->second.begin(), runs->second.end());
    Complete(*was, rows);
    const int row = int(was - pupils_.begin());
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    changed << key;
  }
  if (!again.isEmpty()) changed += Replace(Summarize(rows, again), again);
  if (!changed.isEmpty()) emit PupilsChanged(changed);
}

QStringList SummaryModel::Replace(std::vector<PupilSummary> touched, const QStringList& keys) {
  // In place: the other pupils' runs are neither copied nor compared.
  QStringList changed;
  for (const QString& key : keys) {
    const auto now = std::find_if(touched.begin(), touched.end(), [&key](const PupilSummary& p) { return p.Key == key; });
    const auto was = std::find_if(pupils_.begin(), pupils_.end(), [&key](const PupilSummary& p) { return p.Key == key; });
    const int row = int(was - pupils_.begin());
    if (was != pupils_.end() && now != touched.end()) {
      *was = std::move(*now);
      emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    } else if (was != pupils_.end()) {
      beginRemoveRows({}, row, row);
      pupils_.erase(was);
      endRemoveRows();
    } else if (now != touched.end()) {
      const auto at = std::lower_bound(pupils_.begin(), pupils_.end(), *now, ByName);
      const int place = int(at - pupils_.begin());
      beginInsertRows({}, place, place);
      pupils_.insert(at, std::move(*now));
      endInsertRows();
    } else {
      continue;
    }
    changed << key;
  }
  return changed;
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
  // A name too long for its column is cut with «…»: the tip shows it whole (as a cell can).
  if (role == Qt::ToolTipRole && index.column() == NameColumn) return pupils_[std::size_t(index.row())].Name;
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
