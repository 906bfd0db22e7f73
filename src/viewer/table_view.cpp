// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/table_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QWindow>

#include <unordered_map>

namespace viewer {
namespace {

// A cell of the table, or one of its column headers. It follows its row
// through insertions, removals and sorts, and is invalid once the row went.
class Cell : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  // A body cell leaves header_ at -1, which is what IsHeader tests. The plain index becomes a
  // persistent one here, and the model keeps that up to date from then on.
  Cell(TableView* view, const QModelIndex& index) : view_(view), index_(index) {}
  // A header cell is known by its column alone: index_ stays invalid, so methods that read index_
  // must deal with headers first.
  Cell(TableView* view, int headerColumn) : view_(view), header_(headerColumn) {}

  bool IsHeader() const { return header_ >= 0; }
  int HeaderColumn() const { return header_; }
  const QPersistentModelIndex& Index() const { return index_; }

  // A persistent index can outlive the view's change to another model and still be valid in the
  // old one, so the index's model is compared with the view's too. A header is valid as long as
  // its column number exists in the current model.
  bool isValid() const override {
    if (!view_ || !view_->model()) return false;
    return IsHeader() ? header_ < view_->model()->columnCount() : index_.isValid() && index_.model() == view_->model();
  }
  // A cell has no QObject behind it, so the events about it are built from the interface itself
  // (see currentChanged).
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  // Asks QAccessible for the view's interface, which it caches, so that indexOfChild can tell its
  // own cells by comparing this pointer with itself.
  QAccessibleInterface* parent() const override { return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return IsHeader() ? QAccessible::ColumnHeader : QAccessible::Cell; }
  // The cast picks the second base class: with two bases their addresses differ, and a bare `this`
  // turned into void* would point at the wrong one. Header cells offer no cell interface.
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableCellInterface && !IsHeader() ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
  }

  // The model may give a cell its own accessible name or description. Without a name the displayed
  // text stands in; without a description the answer stays empty, so nothing is read out twice.
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    const QAbstractItemModel* model = view_->model();
    const int role = t == QAccessible::Name ? Qt::AccessibleTextRole
                     : t == QAccessible::Description ? Qt::AccessibleDescriptionRole
                                                      : -1;
    if (role < 0) return {};
    QString value = IsHeader() ? model->headerData(header_, Qt::Horizontal, role).toString()
                               : model->data(index_, role).toString();
    if (value.isEmpty() && t == QAccessible::Name)
      value = IsHeader() ? model->headerData(header_, Qt::Horizontal, Qt::DisplayRole).toString()
                         : model->data(index_, Qt::DisplayRole).toString();
    return value;
  }

  // In screen coordinates, as QAccessible expects: the view's own are moved by the viewport's (or
  // the header's) place on the screen. With the viewport at (100, 200), a cell at (0, 30) in it is
  // reported at (100, 230).
  QRect rect() const override {
    if (!isValid()) return {};
    if (IsHeader()) {
      const QHeaderView* h = view_->horizontalHeader();
      const QPoint zero = h->mapToGlobal(QPoint(0, 0));
      return QRect(zero.x() + h->sectionViewportPosition(header_), zero.y(), h->sectionSize(header_), h->height());
    }
    QRect r = view_->visualRect(index_);
    // A null rectangle stays empty: moved to the viewport's corner, it would look like a place on
    // the screen.
    if (r.isNull()) return {};
    return r.translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) return s;
    if (IsHeader()) {
      s.invisible = !view_->horizontalHeader()->isVisible();
      return s;
    }
    const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
    // A cell scrolled out of the viewport is still valid, only invisible. One with an empty
    // rectangle intersects nothing and counts as invisible as well.
    s.invisible = !shown.intersects(rect());
    const QItemSelectionModel* selection = view_->selectionModel();
    s.selected = selection && selection->isSelected(index_);
    s.focused = selection && selection->currentIndex() == index_;
    if (index_.flags() & Qt::ItemIsSelectable) {
      s.selectable = true;
      s.focusable = true;
      s.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
      s.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    return s;
  }

  bool isSelected() const override { return isValid() && view_->selectionModel()->isSelected(index_); }
  // Defined after ShownRowsTable, whose complete type it needs.
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return index_.column(); }
  int rowIndex() const override { return index_.row(); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  // Becomes null by itself if the view is destroyed before the cell; the methods that use it check
  // it, directly or through isValid.
  QPointer<TableView> view_;
  QPersistentModelIndex index_;
  int header_ = -1;
};

// The table: its children are the column headers, then the cells of the
// rows shown, row by row; cellAt reaches any row.
class ShownRowsTable : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit ShownRowsTable(TableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  // The cells are registered with QAccessible, which would keep them after the table is gone; the
  // table is what gives them up, headers included.
  ~ShownRowsTable() override { Forget(true); }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  int childCount() const override {
    // An empty table has first row 0 and last row -1, which makes 0 rows here. With rows 10 to 29
    // shown, 6 columns and a visible header, there are 6 + 20 * 6 = 126 children.
    const int shown = std::max(0, View()->LastShownRow() - View()->FirstShownRow() + 1);
    return HeaderCount() + shown * columnCount();
  }

  // The inverse of indexOfChild, and the two must change together. With 6 columns, a visible
  // header and row 10 first, child 20 is 20 - 6 = 14 places into the cells: row 10 + 14 / 6 = 12,
  // column 14 % 6 = 2.
  QAccessibleInterface* child(int i) const override {
    const int columns = columnCount();
    // No columns would mean a division by zero below.
    if (i < 0 || columns == 0) return nullptr;
    if (i < HeaderCount()) return HeaderCell(i);
    i -= HeaderCount();
    const int row = View()->FirstShownRow() + i / columns;
    if (row > View()->LastShownRow()) return nullptr;
    return cellAt(row, i % columns);
  }

  // Only what child can return has a number: a cell that cellAt made for a row scrolled out of
  // sight gets -1. Row 12, column 2 in child's example gives 6 + (12 - 10) * 6 + 2 = 20 again.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* cell = dynamic_cast<const Cell*>(child);
    if (!cell || !cell->isValid() || cell->parent() != this) return -1;
    if (cell->IsHeader()) return HeaderCount() ? cell->HeaderColumn() : -1;
    const int row = cell->Index().row();
    if (row < View()->FirstShownRow() || row > View()->LastShownRow()) return -1;
    return HeaderCount() + (row - View()->FirstShownRow()) * columnCount() + cell->Index().column();
  }

  // The header lies outside the viewport, so it is tried first, in its own coordinates; beyond its
  // last section logicalIndexAt gives -1.
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint global(x, y);
    const QHeaderView* header = View()->horizontalHeader();
    if (HeaderCount() && header->rect().contains(header->mapFromGlobal(global))) {
      const int column = header->logicalIndexAt(header->mapFromGlobal(global));
      return column >= 0 ? HeaderCell(column) : nullptr;
    }
    const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(global));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = View()->currentIndex();
    if (!View()->hasFocus() || !current.isValid()) return nullptr;
    return cellAt(current.row(), current.column());
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QString columnDescription(int column) const override {
    return Model() ? Model()->headerData(column, Qt::Horizontal).toString() : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int columnCount() const override { return Model() ? Model()->columnCount() : 0; }
  int rowCount() const override { return Model() ? Model()->rowCount() : 0; }

  // The one place where body cells are made, on demand, so a table of many rows costs only the
  // cells asked for. A position gives the same object until its row moves or goes, and the caller
  // does not own it.
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (!Model()) return nullptr;
    const QModelIndex index = Model()->index(row, column);
    if (!index.isValid()) return nullptr;
    // Rows moved (a sort tells the screen reader nothing): every cell is
    // filed again where its row is now.
    if (filedAt_ != View()->RowMoves()) Refile();
    // The lookup can trust the keys only because any move of rows since the last filing has been
    // caught up with just above.
    const auto found = cells_.find(Key(row, column));
    if (found != cells_.end()) return QAccessible::accessibleInterface(found->second);
    auto* cell = new Cell(View(), index);
    // Registering hands the cell to QAccessible's cache; the map keeps just its id, and Forget
    // deletes by that id.
    cells_.emplace(Key(row, column), QAccessible::registerAccessibleInterface(cell));
    return cell;
  }

  int selectedCellCount() const override { return Selection() ? static_cast<int>(Selection()->selectedIndexes().size()) : 0; }
  int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  // Makes an interface for each selected cell, on screen or not, so its cost grows with the
  // selection.
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    if (!Selection()) return cells;
    for (const QModelIndex& index : Selection()->selectedIndexes())
      if (QAccessibleInterface* cell = cellAt(index.row(), index.column())) cells.append(cell);
    return cells;
  }
  // Qt counts a column here only if all its rows are selected; selectedRows does likewise for
  // rows.
  QList<int> selectedColumns() const override {
    QList<int> columns;
    if (!Selection()) return columns;
    for (const QModelIndex& index : Selection()->selectedColumns()) columns.append(index.column());
    return columns;
  }
  QList<int> selectedRows() const override {
    QList<int> rows;
    if (!Selection()) return rows;
    for (const QModelIndex& index : Selection()->selectedRows()) rows.append(index.row());
    return rows;
  }
  bool isColumnSelected(int column) const override { return Selection() && Selection()->isColumnSelected(column); }
  bool isRowSelected(int row) const override { return Selection() && Selection()->isRowSelected(row); }
  bool selectRow(int row) override { return Select(Model() ? Model()->index(row, 0) : QModelIndex(), QItemSelectionModel::Rows); }
  // The cell in row 0 stands for the column, and the Columns flag widens the selection to all of
  // it. With no rows that index is invalid and Select answers false.
  bool selectColumn(int column) override {
    return Select(Model() ? Model()->index(0, column) : QModelIndex(), QItemSelectionModel::Columns);
  }
  bool unselectRow(int row) override { return Unselect(Model() ? Model()->index(row, 0) : QModelIndex(), QItemSelectionModel::Rows); }
  bool unselectColumn(int column) override {
    return Unselect(Model() ? Model()->index(0, column) : QModelIndex(), QItemSelectionModel::Columns);
  }

  // After rows came, went or were sorted, each cell follows its row: the
  // cells are filed again by where their rows are now, and those whose rows
  // went are given up. Cells of a model reset go all.
  void modelChange(QAccessibleTableModelChangeEvent* event) override {
    // Changed data moves no row, so the filing still holds.
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::DataChanged) return;
    Refile();
  }

 private:
  // The cast holds because TableFactory makes this class for a TableView only.
  TableView* View() const { return static_cast<TableView*>(widget()); }
  QAbstractItemModel* Model() const { return View()->model(); }
  QItemSelectionModel* Selection() const { return View()->selectionModel(); }
  // With the header hidden the children begin directly with the cells, and child, indexOfChild and
  // childCount all shift by this number.
  int HeaderCount() const { return View()->horizontalHeader()->isHidden() ? 0 : columnCount(); }
  // The row fills the upper 32 bits, the column the lower. Going through quint32 first keeps a
  // negative column from spreading its sign bits over the row's half.
  static quint64 Key(int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); }

  QAccessibleInterface* HeaderCell(int column) const {
    if (column < 0 || column >= columnCount()) return nullptr;
    // Grows to the highest column asked for; an id of 0 marks a header not made yet.
    if (static_cast<int>(headers_.size()) <= column) headers_.resize(column + 1, 0);
    if (!headers_[column]) headers_[column] = QAccessible::registerAccessibleInterface(new Cell(View(), column));
    return QAccessible::accessibleInterface(headers_[column]);
  }

  void Refile() const {
    filedAt_ = View()->RowMoves();
    // Must come before the loop, which uses each remaining cell's pointer and index unchecked.
    Forget(false);
    // A second map, since filing in place could run into keys not yet moved: when rows 1 and 2
    // swap, each wants the key the other still holds. The ids stay the same, so a screen reader's
    // reference to a cell follows its row.
    decltype(cells_) refiled;
    for (const auto& [key, id] : cells_) {
      const auto* cell = static_cast<const Cell*>(QAccessible::accessibleInterface(id));
      refiled.emplace(Key(cell->Index().row(), cell->Index().column()), id);
    }
    cells_ = std::move(refiled);
  }

  // Gives up the cells whose rows went (all: the headers too).
  void Forget(bool all) const {
    for (auto it = cells_.begin(); it != cells_.end();) {
      auto* cell = static_cast<Cell*>(QAccessible::accessibleInterface(it->second));
      // If QAccessible no longer has the interface, only the entry goes. Otherwise the object is
      // deleted, and pointers to it must not be used afterwards.
      if (!cell || all || !cell->isValid()) {
        if (cell) QAccessible::deleteAccessibleInterface(it->second);
        it = cells_.erase(it);
      } else {
        ++it;
      }
    }
    // Headers are filed by column, so rows coming and going leave them alone.
    if (!all) return;
    for (QAccessible::Id id : headers_)
      if (id) QAccessible::deleteAccessibleInterface(id);
    headers_.clear();
  }

  // `what` brings Rows or Columns, which widen the one index to its whole row or column. In single
  // selection the old selection is cleared first; in the other modes the new part is added to it.
  bool Select(const QModelIndex& index, QItemSelectionModel::SelectionFlags what) {
    if (!index.isValid() || !Selection() || View()->selectionMode() == QAbstractItemView::NoSelection) return false;
    const bool single = View()->selectionMode() == QAbstractItemView::SingleSelection;
    Selection()->select(index, what | (single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select));
    return true;
  }
  bool Unselect(const QModelIndex& index, QItemSelectionModel::SelectionFlags what) {
    if (!index.isValid() || !Selection()) return false;
    Selection()->select(index, what | QItemSelectionModel::Deselect);
    return true;
  }

  // Body cells' ids by Key. Mutable, as are the two below, because Qt's const queries make and
  // refile cells on demand.
  mutable std::unordered_map<quint64, QAccessible::Id> cells_;
  mutable std::vector<QAccessible::Id> headers_;
  // The view's RowMoves() at the last filing; a different number there means the keys in cells_
  // may be out of date.
  mutable quint64 filedAt_ = 0;
};

QList<QAccessibleInterface*> Cell::columnHeaderCells() const {
  if (!isValid() || view_->horizontalHeader()->isHidden()) return {};
  auto* table = static_cast<ShownRowsTable*>(parent());
  // The headers are the first children, so the column is the child's number, but only while the
  // header is visible: hence the check above, without which this would return a cell of the first
  // shown row.
  QAccessibleInterface* header = table->child(index_.column());
  return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

// Null for other objects leaves them to Qt's other factories.
QAccessibleInterface* TableFactory(const QString&, QObject* object) {
  if (auto* view = qobject_cast<TableView*>(object)) return new ShownRowsTable(view);
  return nullptr;
}

// Goes through the table's cellAt, so an event names the same object a screen reader gets when it
// walks the table.
QAccessibleInterface* CellOf(TableView* view, const QModelIndex& index) {
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
  return table && table->tableInterface() ? table->tableInterface()->cellAt(index.row(), index.column()) : nullptr;
}

}  // namespace

TableView::TableView(QWidget* parent) : QTableView(parent) {
  // A function's static is initialized once, so the factory is installed with the first view, not
  // with each.
  static const bool installed = [] {
    QAccessible::installFactory(TableFactory);
    return true;
  }();
  (void)installed;
}

void TableView::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  // The new model may have entirely different rows at the old positions: counting this as a move
  // makes the next cellAt drop the old model's cells, which are no longer valid.
  ++rowMoves_;
  if (!model) return;
  // Only the count goes up here; the refiling waits until a cell is asked for, so many changes in
  // a row cost one refiling and a table nobody reads costs none.
  auto moved = [this] { ++rowMoves_; };
  connect(model, &QAbstractItemModel::layoutChanged, this, moved);
  connect(model, &QAbstractItemModel::modelReset, this, moved);
  connect(model, &QAbstractItemModel::rowsInserted, this, moved);
  connect(model, &QAbstractItemModel::rowsRemoved, this, moved);
  connect(model, &QAbstractItemModel::rowsMoved, this, moved);
}

int TableView::FirstShownRow() const {
  if (!model() || model()->rowCount() == 0) return 0;
  const int row = rowAt(0);
  // Together with LastShownRow's -1, the 0 for an empty table gives childCount a span of no rows.
  return row >= 0 ? row : 0;
}

int TableView::LastShownRow() const {
  if (!model() || model()->rowCount() == 0) return -1;
  const int row = rowAt(viewport()->height() - 1);
  // rowAt finds nothing at the bottom edge when the rows end above it; the last row is then the
  // last one shown.
  return row >= 0 ? row : model()->rowCount() - 1;
}

// Not QTableView's: it announces the cell as focused whether or not the
// table has the keyboard focus, and names it by its own numbering of the
// children (as does its selectionChanged).
void TableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);
  // Cells are made only while something is listening; a current cell that changes without the
  // keyboard focus is not announced.
  if (!QAccessible::isActive() || !current.isValid() || !hasFocus()) return;
  QAccessibleInterface* cell = CellOf(this, current);
  if (!cell) return;
  QAccessibleEvent focus(cell, QAccessible::Focus);
  QAccessible::updateAccessibility(&focus);
}

void TableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QAbstractItemView::selectionChanged(selected, deselected);
  if (!QAccessible::isActive()) return;
  // At most one event for each side, however large the change, on the first cell of it. Moving the
  // selection from row 3 to row 5 sends a SelectionAdd for a cell of row 5, then a SelectionRemove
  // for one of row 3.
  for (auto [range, type] : {std::pair{&selected, QAccessible::SelectionAdd}, std::pair{&deselected, QAccessible::SelectionRemove}}) {
    // An empty side gives value(0) an invalid index and is passed over.
    const QModelIndex first = range->indexes().value(0);
    if (!first.isValid()) continue;
    if (QAccessibleInterface* cell = CellOf(this, first)) {
      QAccessibleEvent event(cell, type);
      QAccessible::updateAccessibility(&event);
    }
  }
}

}  // namespace viewer
