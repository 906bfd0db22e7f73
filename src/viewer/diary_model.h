// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The table of every row of every open diary: a model over all rows with the
// filter (a name, a date range) and the sort applied to an index of them, so
// that a year's diary of a whole school stays quick to sort and filter. A
// row is three numbers (its file, its line there, its pupil); its text stays
// in the file's bytes and is decoded only for the cells shown. The model
// follows the library: lines a file appended are inserted where the sort
// puts them (rowsInserted, so the view keeps its selection, current row and
// scroll position), anything else reads every row anew.

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "quiz/diary_reader.h"
#include "viewer/diary_source.h"

namespace viewer {

class DiaryLibrary;

// A pupil's name as names are matched: case and surrounding white space
// ignored, inner runs of white space (no-break spaces too) as one space.
QString NameKey(const QString& name);

// A cell shows at most this many characters of a field, and then «…».
inline constexpr int kCellChars = 1000;

struct RowFilter {
  QString Name;                 // part of the name; empty: every name
  std::optional<QDate> From;    // inclusive; rows with no readable date fall out
  std::optional<QDate> To;      // inclusive
};

class DiaryTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { DateColumn, TimeColumn, NameColumn, ScoreColumn, GradeColumn, FileColumn, LineColumn, ColumnCount };
  // Under this role a row's kind: one of RowKind.
  static constexpr int KindRole = Qt::UserRole + 1;
  // Implausible: a score no run can end with (beyond 0-41) or a grade of
  // another score's band; shown and exported with its mark, counted nowhere.
  // A pending line that has settled (DiarySource::PendingSettled) is of the
  // kind its text gives, no longer Pending.
  enum RowKind { Ordinary, UnknownGrade, Unreadable, Pending, Implausible };
  static constexpr std::uint32_t kNoPupil = UINT32_MAX;

  explicit DiaryTableModel(const DiaryLibrary& library, QObject* parent = nullptr);

  // Reads every row again from the library's files.
  void Rebuild();
  // Takes what a file appended since it was last taken: its new rows go in
  // where the sort puts them, its pending line is taken anew.
  void TakeAppended(int source);

  void SetFilter(RowFilter filter);
  const RowFilter& Filter() const { return filter_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // Rows in every file, and rows the filter lets through.
  int TotalRows() const { return live_; }
  // The row shown at a place in the table, decoded.
  quiz::DiaryEntry Entry(int row) const;
  bool IsPending(int row) const;
  QString FilePath(int row) const;
  const QString& Key(int row) const;
  RowKind Kind(int row) const;
  // Whether a table row comes before another in the files' own order.
  bool FileOrder(int rowA, int rowB) const;
  // A cell's text as the table shows it (and the export writes it): a field's
  // first kCellChars characters, a mark on a score or grade that no run can
  // have.
  QString Text(int row, int column) const;
  // Whether a row counts in the summary and the charts.
  bool Counts(int row) const;
  // A readable row whose date cannot be read (marked in the table).
  bool NoDate(int row) const;

  // The rows shown that count (Counts), in the table's order, as the summary
  // reads them: fn(row, pupil, score, when); those of the rows from `from`
  // to before `to` (-1: to the end). Reads only, so parts may go on threads.
  template <typename Fn>
  void ForEachCounted(Fn fn, int from = 0, int to = -1) const;
  // The same for the pupils marked in `pupils` (by pupil number) only: the
  // other rows are passed over by their pupil, without reading their file.
  template <typename Fn>
  void ForEachCountedOf(const std::vector<char>& pupils, Fn fn) const;

  // What the summary reads of a row, without decoding it.
  int Score(int row) const;
  std::optional<std::int64_t> When(int row) const;
  std::uint32_t Pupil(int row) const;  // kNoPupil for an unreadable line
  // The name as written in a row.
  QString Name(int row) const;
  const QString& PupilKey(std::uint32_t pupil) const { return pupilKeys_[pupil]; }
  std::uint32_t PupilCount() const { return std::uint32_t(pupilKeys_.size()); }

 signals:
  // Rows came in for these pupils (by NameKey) without a reset: their
  // summaries are to be made again.
  void PupilsTouched(const QStringList& keys);

 private:
  struct Row {
    int Source = 0;  // -1: a pending line that is gone
    int Index = -1;  // in the file's rows; -1: the file's pending line
    std::uint32_t Pupil = kNoPupil;
  };
  template <typename Fn>
  void CallWithRow(int row, const Row& r, Fn& fn) const;
  struct SortKey {
    std::int64_t Value = 0;   // ascending whatever the order asked
    std::int64_t InFile = 0;  // the file and the line: ties keep the files' order
    bool operator<(const SortKey& o) const { return Value != o.Value ? Value < o.Value : InFile < o.InFile; }
  };
  const std::vector<int>& View() const { return whole_ ? sorted_ : view_; }
  const Row& RowAt(int row) const { return rows_[std::size_t(View()[std::size_t(row)])]; }
  const SourceRow& SourceRowOf(const Row& r) const;
  const std::optional<quiz::DiaryEntry>& PendingOf(int source) const;
  bool Readable(const Row& r) const;
  std::optional<std::int64_t> WhenOf(const Row& r) const;
  std::uint32_t PupilOf(const QString& name);
  void AddRows(int source, int from);
  bool Passes(const Row& r) const;
  SortKey KeyOf(const Row& r) const;
  void PrepareSortKeys();
  void SortView();
  void ApplyFilterAndSort();
  void ApplyFilter();
  void InsertInView(const std::vector<int>& added);
  bool CountsRow(const Row& r) const;

  const DiaryLibrary& library_;
  std::vector<Row> rows_;
  // Every row in the sort's order, and those of them the filter lets
  // through: a filter goes over the sorted rows, a sort sorts them all once.
  std::vector<int> sorted_;
  std::vector<int> view_;
  // Without a filter the view is every row: view_ stays empty (a whole
  // school's copy of sorted_ would cost 8 MB) and sorted_ is read.
  bool whole_ = true;
  int live_ = 0;
  // Pupils by NameKey, and for each file the pupil of each name it holds.
  std::vector<QString> pupilKeys_;
  std::unordered_map<QString, std::uint32_t> pupilIds_;
  std::vector<std::vector<std::uint32_t>> pupilOfName_;
  std::vector<int> rowsTaken_;  // per file
  std::vector<int> pendingRow_;  // per file: its pending line in rows_, or -1
  RowFilter filter_;
  QString filterKey_;
  std::vector<char> pupilPasses_;
  // For the sort: each pupil's place by name, each grade text's place, each
  // file's place by path.
  std::vector<int> pupilRank_;
  std::vector<std::vector<int>> gradeRank_;
  std::vector<int> fileRank_;
  int sortColumn_ = DateColumn;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// One row's pupil, score and time, from the pending line or the file's rows.
template <typename Fn>
void DiaryTableModel::CallWithRow(int row, const Row& r, Fn& fn) const {
  if (r.Index < 0) {
    const quiz::DiaryEntry& e = *PendingOf(r.Source);
    fn(row, r.Pupil, e.Score, e.When);
  } else {
    const SourceRow& sr = SourceRowOf(r);
    fn(row, r.Pupil, sr.Score, sr.WhenRead());
  }
}

template <typename Fn>
void DiaryTableModel::ForEachCounted(Fn fn, int from, int to) const {
  for (int row = from; row < (to < 0 ? int(View().size()) : to); ++row) {
    const Row& r = RowAt(row);
    if (!CountsRow(r)) continue;
    CallWithRow(row, r, fn);
  }
}

template <typename Fn>
void DiaryTableModel::ForEachCountedOf(const std::vector<char>& pupils, Fn fn) const {
  for (int row = 0; row < int(View().size()); ++row) {
    const Row& r = RowAt(row);
    if (r.Pupil >= pupils.size() || !pupils[r.Pupil] || !CountsRow(r)) continue;
    CallWithRow(row, r, fn);
  }
}

}  // namespace viewer
