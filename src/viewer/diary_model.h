// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The table of every row of every open diary: a model over all rows with the
// filter (a name, a date range) and the sort applied to an index of them, so
// that a year's diary of a whole school stays quick to sort and filter.

#include <QAbstractTableModel>
#include <QDate>
#include <QString>

#include <optional>
#include <vector>

#include "quiz/diary_reader.h"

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

  explicit DiaryTableModel(const DiaryLibrary& library, QObject* parent = nullptr);

  // Reads every row again from the library's files.
  void Rebuild();

  void SetFilter(RowFilter filter);
  const RowFilter& Filter() const { return filter_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // Rows in every file, and rows the filter lets through.
  int TotalRows() const { return int(rows_.size()); }
  // The row shown at a place in the table.
  const quiz::DiaryEntry& Entry(int row) const;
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

 private:
  struct Row {
    int Source = 0;
    int Entry = -1;  // -1: the file's pending line
    QString Key;
  };
  const quiz::DiaryEntry& EntryOf(const Row& r) const;
  bool InFileOrder(const Row& x, const Row& y) const;
  bool Passes(const Row& r) const;
  void ApplyFilterAndSort();

  const DiaryLibrary& library_;
  std::vector<Row> rows_;
  std::vector<int> view_;
  RowFilter filter_;
  QString filterKey_;
  int sortColumn_ = DateColumn;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace viewer
