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
#include "viewer/diary_library.h"
#include "viewer/diary_source.h"

namespace viewer {

// A pupil's name as names are matched: case and surrounding white space
// ignored, inner runs of white space (no-break spaces too) as one space.
QString NameKey(const QString& name);

// A cell shows at most this many characters of a field, and then «…».
inline constexpr int kCellChars = 1000;
// A text as a cell shows it; the same cut wherever a name is shown.
QString CellText(QStringView text);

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
  // A cell's text as the table shows it (and the export writes it): a field's
  // first kCellChars characters, a mark on a score or grade that no run can
  // have.
  QString Text(int row, int column) const;
  // The same for a row by its id; the ids of the rows shown, in the table's
  // order; whether a row is still there (a pending line that ended is not);
  // and a number that changes whenever every row is read anew (and the ids
  // with them). An export in parts writes the rows it began with.
  QString TextById(int id, int column) const;
  std::vector<int> ShownIds() const { return View(); }
  bool LiveById(int id) const { return rows_[std::size_t(id)].Source >= 0; }
  std::uint64_t Generation() const { return generation_; }
  // Whether a row counts in the summary and the charts.
  bool Counts(int row) const;
  // A readable row whose date cannot be read (marked in the table).
  bool NoDate(int row) const;

  // The rows shown that count (Counts), in the table's order, as the summary
  // reads them: fn(id, pupil, score, when), where id is the row's own number
  // (which a sort, a filter or an append leaves as it is); those of the
  // table's rows from `from` to before `to` (-1: to the end). Reads only, so
  // parts may go on threads.
  template <typename Fn>
  void ForEachCounted(Fn fn, int from = 0, int to = -1) const;
  // The same for the pupils marked in `pupils` (by pupil number) only, each
  // pupil's rows in the order they came: read from the pupil's own list of
  // rows, so that an append's pupil costs her rows, not the whole school's.
  // A pupil's list is made the first time she is asked for (one walk over
  // the rows' pupils), then kept by the appends: on the window's thread only.
  template <typename Fn>
  void ForEachCountedOf(const std::vector<char>& pupils, Fn fn) const;
  // The same for rows by their ids, those of them the view shows.
  template <typename Fn>
  void ForEachCountedById(const std::vector<int>& ids, Fn fn) const;
  // What the last append (TakeAppended) brought: its rows' ids in the files'
  // order, and the pupil of the row it took away (the pending line as it
  // was), kNoPupil for none.
  const std::vector<int>& AppendedIds() const { return appended_; }
  std::uint32_t AppendGone() const { return appendGone_; }
  // Of a row by its id (as the three above give it): whether it comes before
  // another in the files' own order, and the name as written in it.
  bool FileOrderById(int idA, int idB) const;
  QString NameById(int id) const;

  // What the summary reads of a row, without decoding it.
  int Score(int row) const;
  std::optional<std::int64_t> When(int row) const;
  std::uint32_t Pupil(int row) const;  // kNoPupil for an unreadable line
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
  void CallWithRow(int id, const Row& r, Fn& fn) const;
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
  void IndexPupils(const std::vector<char>& pupils) const;
  bool CountsRow(const Row& r) const;

  const DiaryLibrary& library_;
  RowArray<Row> rows_;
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
  // The rows (ids, in the order they came) of each pupil asked for since
  // the rows were read; a whole school's would cost 8 MB.
  mutable std::vector<std::vector<int>> rowsOfPupil_;
  mutable std::vector<char> indexed_;
  std::vector<int> rowsTaken_;  // per file
  std::vector<int> pendingRow_;  // per file: its pending line in rows_, or -1
  std::vector<int> appended_;
  std::uint64_t generation_ = 0;
  std::uint32_t appendGone_ = kNoPupil;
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
void DiaryTableModel::CallWithRow(int id, const Row& r, Fn& fn) const {
  if (r.Index < 0) {
    const quiz::DiaryEntry& e = *PendingOf(r.Source);
    fn(id, r.Pupil, e.Score, e.When);
  } else {
    const SourceRow& sr = SourceRowOf(r);
    fn(id, r.Pupil, sr.Score, sr.WhenRead());
  }
}

template <typename Fn>
void DiaryTableModel::ForEachCounted(Fn fn, int from, int to) const {
  for (int row = from; row < (to < 0 ? int(View().size()) : to); ++row) {
    const int id = View()[std::size_t(row)];
    const Row& r = rows_[std::size_t(id)];
    if (!CountsRow(r)) continue;
    CallWithRow(id, r, fn);
  }
}

template <typename Fn>
void DiaryTableModel::ForEachCountedById(const std::vector<int>& ids, Fn fn) const {
  for (const int id : ids) {
    const Row& r = rows_[std::size_t(id)];
    if (!(whole_ ? r.Source >= 0 : Passes(r)) || !CountsRow(r)) continue;
    CallWithRow(id, r, fn);
  }
}

template <typename Fn>
void DiaryTableModel::ForEachCountedOf(const std::vector<char>& pupils, Fn fn) const {
  IndexPupils(pupils);
  for (std::size_t p = 0; p < std::min(pupils.size(), rowsOfPupil_.size()); ++p) {
    if (!pupils[p]) continue;
    const std::vector<int>& own = rowsOfPupil_[p];
    for (std::size_t k = 0; k < own.size(); ++k) {
      // Her rows lie far apart among the others': each is read from memory,
      // so the next ones are asked for while this one is taken.
      if (k + 16 < own.size()) __builtin_prefetch(&rows_[std::size_t(own[k + 16])]);
      if (k + 8 < own.size()) {
        const Row& ahead = rows_[std::size_t(own[k + 8])];
        if (ahead.Source >= 0 && ahead.Index >= 0) __builtin_prefetch(&library_.Source(ahead.Source).Row(ahead.Index));
      }
      const int id = own[k];
      const Row& r = rows_[std::size_t(id)];
      // The view holds the rows the filter lets through: without a filter, all.
      if (!(whole_ ? r.Source >= 0 : Passes(r)) || !CountsRow(r)) continue;
      CallWithRow(id, r, fn);
    }
  }
}

}  // namespace viewer
