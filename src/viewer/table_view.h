// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The viewer's tables as a screen reader meets them. Qt's own accessible
// table lists every cell of every row as its children, so a screen reader's
// review of the screen (Orca's flat review) asks about each of them over
// the accessibility bus: with a class's 3,000 rows that is 21,000 cells and
// many seconds of silence. Here the table's children are its column headers
// and the cells of the rows it shows; every cell is still reached through
// the table's rows and columns. A cell becoming current is announced only
// while the table has the keyboard focus (Qt announces it always, so that a
// filter typed elsewhere made the screen reader read a summary row).

#include <QTableView>

namespace viewer {

class TableView : public QTableView {
  Q_OBJECT

 public:
  explicit TableView(QWidget* parent = nullptr);

  // The rows whose cells are the table's children: those shown, whole or
  // in part (none: first > last).
  int FirstShownRow() const;
  int LastShownRow() const;
  // Counts the changes that moved rows (a sort, rows coming or going).
  quint64 RowMoves() const { return rowMoves_; }

  void setModel(QAbstractItemModel* model) override;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  quint64 rowMoves_ = 0;
};

}  // namespace viewer
