// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QActionGroup>
#include <QChartView>
#include <QCheckBox>
#include <QDateEdit>
#include <QStyleOptionComboBox>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QScreen>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <vector>

#include "quiz/grading.h"
#include "viewer/charts.h"
#include "viewer/diary_window_parts.h"
#include "viewer/export.h"
#include "viewer/table_view.h"

namespace viewer {
namespace {

// The summary is given room for this many pupils where the screen has it,
// and for the least on a netbook's screen.
constexpr int kSummaryRowsWanted = 22;
constexpr int kSummaryRowsLeast = 9;
// What the charts keep at the least beside a summary that wants more room.
constexpr int kChartsLeast = 320;
constexpr int kNoticeLines = 4;
// The summary's names are shown whole up to this many letters.
constexpr int kSummaryNameChars = 16;

// The keys that move through a chart taller or wider than its tab while the
// chart has the focus: the arrows, Page Up and Down, Home and End (its
// view does not scroll by itself, its scene being its own size).
class ScrollsByKeys : public QObject {
 public:
  explicit ScrollsByKeys(QScrollArea* area) : QObject(area), area_(area) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    QScrollBar* down = area_->verticalScrollBar();
    QScrollBar* across = area_->horizontalScrollBar();
    switch (key->key()) {
      case Qt::Key_Up: down->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
      case Qt::Key_Down: down->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
      case Qt::Key_PageUp: down->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
      case Qt::Key_PageDown: down->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
      case Qt::Key_Home: down->triggerAction(QAbstractSlider::SliderToMinimum); return true;
      case Qt::Key_End: down->triggerAction(QAbstractSlider::SliderToMaximum); return true;
      case Qt::Key_Left: across->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
      case Qt::Key_Right: across->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
      default: return false;
    }
  }

 private:
  QScrollArea* area_;
};

// The announcer: an empty widget that a screen reader sees as a
// notification, and speaks each time it comes to show (the AT-SPI bridge of
// this Qt has no announcement event of its own). Its name is the text it
// carries, read from it when asked, so that the notification's showing is
// the one event a screen reader gets for it.
class Announcer : public QWidget {
 public:
  explicit Announcer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("announcer"));
    setGeometry(0, 0, 0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }
  const QString& Text() const { return text_; }
  void Say(const QString& text) {
    hide();
    text_ = text;
    // A client that keeps names (as screen readers do) has the new one
    // before the notification shows.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    show();
  }

 private:
  QString text_;
};

class AccessibleAnnouncer : public QAccessibleWidget {
 public:
  explicit AccessibleAnnouncer(Announcer* w) : QAccessibleWidget(w, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<const Announcer*>(widget())->Text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* AnnouncerFactory(const QString&, QObject* object) {
  if (auto* announcer = dynamic_cast<Announcer*>(object)) return new AccessibleAnnouncer(announcer);
  return nullptr;
}

// The user's own diary is the first file opened.
bool IsOwnMissing(const DiaryLibrary& library, int index) {
  return index == 0 && library.Source(0).Status() == DiarySource::State::Missing;
}

// Files are opened in parts that keep the window answering: each part at
// least this many files, and more while it has taken less than kPartMs.
constexpr int kLeastFilesAPart = 16;
constexpr int kPartMs = 40;
// Qt's progress dialog shows once opening has taken this long.
constexpr int kProgressAfterMs = 1000;

// A cell whose text is wider than the cell is cut with «…» by the view;
// its tip shows the text whole (where the model gives a tip of its own,
// that one).
class CutCellTips : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() == QEvent::ToolTip && index.isValid() && index.data(Qt::ToolTipRole).toString().isEmpty()) {
      QStyleOptionViewItem cell = option;
      initStyleOption(&cell, index);
      const QStyle* style = view->style();
      const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
      const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
      if (cell.fontMetrics.horizontalAdvance(cell.text) > room.width() - 2 * margin) {
        QToolTip::showText(event->globalPos(), cell.text, view->viewport());
        return true;
      }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
};

// A date box that Tab leaves at once: the day, month and year are reached
// with the arrow keys, not as stops of their own. Left and Right go to the
// field before or after, selected whole as Up and Down change it (a plain
// date box moves its cursor by a letter and leaves the field unselected).
// Alt+Down and F4 open its calendar, as they open a drop-down list.
class DateBox : public QDateEdit {
 public:
  explicit DateBox(QDate date) : QDateEdit(date) {}

 protected:
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    const bool open = (key == Qt::Key_F4 && event->modifiers() == Qt::NoModifier) ||
                      ((key == Qt::Key_Down || key == Qt::Key_Up) && event->modifiers() == Qt::AltModifier);
    if (open && calendarPopup() && !isReadOnly()) {
      // The box opens its calendar on a press on its arrow, and on nothing
      // else: a press there.
      QStyleOptionComboBox option;
      option.initFrom(this);
      option.editable = true;
      option.subControls = QStyle::SC_All;
      const QPointF arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this).center();
      QMouseEvent press(QEvent::MouseButtonPress, arrow, mapToGlobal(arrow), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(this, &press);
      event->accept();
      return;
    }
    if ((key != Qt::Key_Left && key != Qt::Key_Right) || (event->modifiers() & ~Qt::KeypadModifier)) {
      QDateEdit::keyPressEvent(event);
      return;
    }
    event->accept();
    const int to = currentSectionIndex() + (key == Qt::Key_Right ? 1 : -1);
    if (to < 0 || to >= sectionCount()) return;
    setCurrentSectionIndex(to);
    const int at = lineEdit()->cursorPosition();
    lineEdit()->setSelection(at, sectionText(currentSection()).size());
  }
};

// The table of every row. Rows inserted below the ones it shows (lines
// appended to a diary, the table sorted by date) lay it out again without
// painting the rows shown, which are as they were: with a window of 40
// rows of 7 cells that paint costs more than all else an appended line does.
class RowsTable : public TableView {
 public:
  void setModel(QAbstractItemModel* model) override {
    TableView::setModel(model);
    if (!model) return;
    auto moved = [this] { onlyBelow_ = false; };
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, moved);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, moved);
    connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, moved);
    connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, moved);
    connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, moved);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, moved);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, moved);
  }
  void doItemsLayout() override {
    if (insertedBelow_ && onlyBelow_)
      updateGeometries();
    else
      TableView::doItemsLayout();
    insertedBelow_ = false;
    onlyBelow_ = true;
  }

 protected:
  void rowsInserted(const QModelIndex& parent, int start, int end) override {
    TableView::rowsInserted(parent, start, end);
    // None below the last row shown: the rows end inside the view.
    const int lastShown = rowAt(viewport()->height() - 1);
    if (lastShown >= 0 && start > lastShown)
      insertedBelow_ = true;
    else
      onlyBelow_ = false;
  }

 private:
  bool insertedBelow_ = false;  // since the last layout
  bool onlyBelow_ = true;       // and nothing else moved the rows
};

}  // namespace

// The notice's box: as tall as its text at the box's width, up to `most`
// pixels, past which the text scrolls.
class NoticeBox : public QScrollArea {
 public:
  void SetMostHeight(int most) { most_ = most; }
  void Fit() {
    if (!widget()) return;
    int tall = widget()->heightForWidth(std::max(1, viewport()->width()));
    if (tall < 0) tall = widget()->sizeHint().height();
    setFixedHeight(std::min(tall + 2 * frameWidth(), most_));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) Fit();
  }

 private:
  int most_ = QWIDGETSIZE_MAX;
};

DiaryWindow::DiaryWindow(const QString& ownDiary, const QStringList& files, QWidget* parent)
    : QMainWindow(parent), table_(library_), ownDiary_(ownDiary) {
  setWindowTitle(QStringLiteral("Дневник результатов"));
  setAcceptDrops(true);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(MakeFilterRow());
  layout->addWidget(MakeNotice());
  layout->addWidget(LayOut(MakeTable(), MakeSummary(), MakeCharts()), 1);
  setCentralWidget(central);
  MakeStatusBar();
  ConnectFilter();
  MakeFileMenu();
  MakeViewMenu();
  MakeHelpMenu();
  FitTableColumns();
  FitToScreen();

  library_.BeginOpening();
  library_.Open(ownDiary_);
  for (const QString& f : files) library_.Open(f);
  library_.EndOpening();
  Reload();
  FollowLibrary();
}

DiaryWindow::~DiaryWindow() = default;

QWidget* DiaryWindow::MakeFilterRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* nameLabel = new QLabel(QStringLiteral("&Имя:"));
  nameFilter_ = new QLineEdit;
  nameFilter_->setPlaceholderText(QStringLiteral("часть имени ученика"));
  nameFilter_->setClearButtonEnabled(true);
  nameFilter_->setAccessibleName(QStringLiteral("Фильтр по имени"));
  nameLabel->setBuddy(nameFilter_);
  fromOn_ = new QCheckBox(QStringLiteral("&с"));
  toOn_ = new QCheckBox(QStringLiteral("&по"));
  fromOn_->setAccessibleName(QStringLiteral("Начало периода"));
  toOn_->setAccessibleName(QStringLiteral("Конец периода"));
  from_ = new DateBox(QDate::currentDate());
  to_ = new DateBox(QDate::currentDate());
  for (QDateEdit* d : {from_, to_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(kDateFormat);
    d->setEnabled(false);
  }
  from_->setAccessibleName(QStringLiteral("Дата начала периода"));
  to_->setAccessibleName(QStringLiteral("Дата конца периода"));
  layout->addWidget(nameLabel);
  layout->addWidget(nameFilter_, 1);
  layout->addSpacing(16);
  layout->addWidget(new QLabel(QStringLiteral("Даты:")));
  layout->addWidget(fromOn_);
  layout->addWidget(from_);
  layout->addWidget(toOn_);
  layout->addWidget(to_);
  return row;
}

// The notice takes at most kNoticeLines lines of the window; what is longer
// (many files, or a path of thousands of letters) scrolls in its box.
QWidget* DiaryWindow::MakeNotice() {
  notice_ = new QLabel;
  notice_->setWordWrap(true);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->setStyleSheet(QStringLiteral("QLabel { background: #fff6d8; padding: 6px; }"));
  auto* box = new NoticeBox;
  box->setWidget(notice_);
  box->setWidgetResizable(true);
  box->setStyleSheet(QStringLiteral("QScrollArea { background: #fff6d8; border: 1px solid #e0c060; }"));
  box->SetMostHeight(kNoticeLines * notice_->fontMetrics().lineSpacing() + 16);
  box->hide();
  noticeBox_ = box;
  return box;
}

QTableView* DiaryWindow::MakeTable() {
  tableView_ = new RowsTable;
  tableView_->setModel(&table_);
  tableView_->setSortingEnabled(true);
  tableView_->sortByColumn(DiaryTableModel::DateColumn, Qt::AscendingOrder);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setAlternatingRowColors(true);
  tableView_->setWordWrap(false);
  tableView_->setItemDelegate(new CutCellTips(tableView_));
  // Tab leaves the table for the next control; the arrows move in it.
  tableView_->setTabKeyNavigation(false);
  tableView_->verticalHeader()->hide();
  tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tableView_->verticalHeader()->setDefaultSectionSize(tableView_->fontMetrics().height() + 6);
  tableView_->setAccessibleName(QStringLiteral("Записи дневников"));
  connect(tableView_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &DiaryWindow::SortChanged);
  return tableView_;
}

QTableView* DiaryWindow::MakeSummary() {
  summaryView_ = new viewer::TableView;
  summaryView_->setModel(&summary_);
  summaryView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  summaryView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  summaryView_->setTabKeyNavigation(false);
  summaryView_->verticalHeader()->hide();
  summaryView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  summaryView_->verticalHeader()->setDefaultSectionSize(summaryView_->fontMetrics().height() + 6);
  summaryView_->horizontalHeader()->setSectionResizeMode(SummaryModel::NameColumn, QHeaderView::Interactive);
  summaryView_->horizontalHeader()->setStretchLastSection(true);
  // A class has some tens of pupils: the numbers' columns can fit their contents.
  for (int c = 1; c < SummaryModel::ColumnCount; ++c)
    summaryView_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  summaryView_->setWordWrap(false);
  summaryView_->setItemDelegate(new CutCellTips(summaryView_));
  summaryView_->setAccessibleName(QStringLiteral("Сводка по ученикам"));
  summaryView_->setToolTip(QStringLiteral("Выберите учеников (Ctrl или Shift — нескольких), чтобы увидеть их баллы на графике"));
  connect(summaryView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &DiaryWindow::SummarySelectionChanged);
  return summaryView_;
}

QTabWidget* DiaryWindow::MakeCharts() {
  // Made with their charts: a chart view made empty makes a chart of its
  // own, which a later setChart would leave behind undeleted.
  progressView_ = new QChartView(BuildProgressChart({}, {}));
  distributionView_ = new QChartView(BuildDistributionChart({}));
  progressView_->setAccessibleName(QStringLiteral("График: баллы учеников"));
  distributionView_->setAccessibleName(QStringLiteral("График: распределение класса"));
  for (QChartView* view : {progressView_, distributionView_}) {
    view->setRenderHint(QPainter::Antialiasing);
    // Focusable, so that a screen reader reads the chart's text on the way.
    view->setFocusPolicy(Qt::StrongFocus);
  }
  // Past twelve pupils the chart names every last score beside its plot,
  // and is then as tall as its labels need: it scrolls in its tab.
  auto* scroller = new QScrollArea;
  scroller->setWidget(progressView_);
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFocusPolicy(Qt::NoFocus);
  progressView_->installEventFilter(new ScrollsByKeys(scroller));
  charts_ = new QTabWidget;
  charts_->addTab(scroller, QStringLiteral("Баллы учеников"));
  charts_->addTab(distributionView_, QStringLiteral("Распределение класса"));
  return charts_;
}

QSplitter* DiaryWindow::LayOut(QTableView* table, QTableView* summary, QTabWidget* charts) {
  right_ = new QSplitter(Qt::Vertical);
  right_->addWidget(summary);
  right_->addWidget(charts);
  right_->setStretchFactor(0, 1);
  right_->setStretchFactor(1, 1);
  right_->setChildrenCollapsible(false);
  split_ = new QSplitter(Qt::Horizontal);
  auto* split = split_;
  split->addWidget(table);
  split->addWidget(right_);
  split->setStretchFactor(0, 11);
  split->setStretchFactor(1, 9);
  split->setChildrenCollapsible(false);
  return split;
}

void DiaryWindow::MakeStatusBar() {
  counts_ = new QLabel;
  statusBar()->addPermanentWidget(counts_);
  announcer_ = new Announcer(this);
  static const bool installed = [] {
    QAccessible::installFactory(AnnouncerFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void DiaryWindow::ConnectFilter() {
  connect(nameFilter_, &QLineEdit::textChanged, this, &DiaryWindow::FilterChanged);
  for (QCheckBox* c : {fromOn_, toOn_}) connect(c, &QCheckBox::toggled, this, &DiaryWindow::FilterChanged);
  connect(fromOn_, &QCheckBox::toggled, from_, &QWidget::setEnabled);
  connect(toOn_, &QCheckBox::toggled, to_, &QWidget::setEnabled);
  connect(from_, &QDateEdit::dateChanged, this, [this] { fromChosen_ = true; });
  for (QDateEdit* d : {from_, to_}) connect(d, &QDateEdit::dateChanged, this, &DiaryWindow::FilterChanged);
  // The result is spoken once typing pauses, not over the echo of each letter.
  filterAnnouncement_.setSingleShot(true);
  filterAnnouncement_.setInterval(kAnnounceFilterMs);
  connect(&filterAnnouncement_, &QTimer::timeout, this, [this] { Announce(ShownCountText()); });
}

void DiaryWindow::MakeFileMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
  QAction* open = file->addAction(QStringLiteral("&Открыть…"), this, &DiaryWindow::AskOpen);
  open->setShortcut(QKeySequence::Open);
  file->addSeparator();
  QAction* csv = file->addAction(QStringLiteral("&Экспорт в CSV…"), this, &DiaryWindow::AskExportCsv);
  // Not Ctrl+E: on X11 a line edit takes that for the end of its line.
  csv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  QAction* print = file->addAction(QStringLiteral("&Печать…"), this, &DiaryWindow::AskPrint);
  print->setShortcut(QKeySequence::Print);
  QAction* pdf = file->addAction(QStringLiteral("Сохранить отчёт в P&DF…"), this, &DiaryWindow::AskSavePdf);
  pdf->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("В&ыход"), this, &QWidget::close);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  QAction* find = new QAction(this);
  find->setShortcut(QKeySequence::Find);
  connect(find, &QAction::triggered, nameFilter_, [this] {
    nameFilter_->setFocus();
    nameFilter_->selectAll();
  });
  addAction(find);
}

// Вид -> Сортировать по: the table's sort without the mouse, in step with
// a click on a column's header.
void DiaryWindow::MakeViewMenu() {
  QMenu* view = menuBar()->addMenu(QStringLiteral("&Вид"));
  QMenu* sort = view->addMenu(QStringLiteral("&Сортировать по"));
  static const char16_t* const columns[] = {u"&Дата", u"&Время", u"&Имя", u"&Балл", u"&Оценка", u"&Файл", u"&Строка"};
  sortColumns_ = new QActionGroup(this);
  for (int c = 0; c < DiaryTableModel::ColumnCount; ++c) {
    QAction* a = sort->addAction(QString::fromUtf16(columns[c]));
    a->setCheckable(true);
    a->setData(c);
    sortColumns_->addAction(a);
    connect(a, &QAction::triggered, this, [this, c] {
      tableView_->sortByColumn(c, descending_->isChecked() ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
  }
  sort->addSeparator();
  descending_ = sort->addAction(QStringLiteral("По &убыванию"));
  descending_->setCheckable(true);
  connect(descending_, &QAction::triggered, this, [this](bool down) {
    tableView_->sortByColumn(tableView_->horizontalHeader()->sortIndicatorSection(),
                             down ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  SortChanged(tableView_->horizontalHeader()->sortIndicatorSection(), tableView_->horizontalHeader()->sortIndicatorOrder());
}

void DiaryWindow::MakeHelpMenu() {
  // Not С: the date box «с» has that letter.
  QMenu* help = menuBar()->addMenu(QStringLiteral("Спр&авка"));
  help->addAction(QStringLiteral("&О программе"), this, &DiaryWindow::About);
}

// Tab walks the controls: the filter's fields, the table, the summary, the
// charts' tabs and the chart shown, then round again; Shift+Tab back.
std::vector<QWidget*> DiaryWindow::TabRing() const {
  return {nameFilter_, fromOn_, from_, toOn_, to_, tableView_, summaryView_, charts_, progressView_, distributionView_};
}

bool DiaryWindow::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> ring = TabRing();
  auto at = ring.end();
  for (QWidget* w = focusWidget(); w && at == ring.end(); w = w->parentWidget()) at = std::find(ring.begin(), ring.end(), w);
  if (at == ring.end()) return QMainWindow::focusNextPrevChild(next);
  const std::size_t n = ring.size(), from = std::size_t(at - ring.begin());
  for (std::size_t step = 1; step < n; ++step) {
    QWidget* w = ring[(from + (next ? step : n - step)) % n];
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return false;
}

// The columns fit what they hold in the window's font: a date, a 12-hour
// time, a score and a line number whole and no wider, the names as wide as
// the longest (FitNameColumn); the file takes the room that is left.
void DiaryWindow::FitTableColumns() {
  QHeaderView* header = tableView_->horizontalHeader();
  const QFontMetrics cells = tableView_->fontMetrics();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionResizeMode(DiaryTableModel::FileColumn, QHeaderView::Stretch);
  // No column narrower than its header, the file's either (it stretches
  // into the room left, and where none is left the table scrolls sideways).
  header->setMinimumSectionSize(std::max(cells.horizontalAdvance(QStringLiteral("0000")),
                                         header->sectionSizeHint(DiaryTableModel::FileColumn)));
  // The grades the drill gives, and a score beyond its scale, whole.
  QString grade;
  for (const quiz::GradeBand& b : quiz::kGradeBands)
    if (const QString m = QString::fromUtf8(b.Message); cells.horizontalAdvance(m) > cells.horizontalAdvance(grade)) grade = m;
  const struct {
    int Column;
    QString Widest;
  } columns[] = {
      {DiaryTableModel::DateColumn, QStringLiteral("00.00.0000")},
      {DiaryTableModel::TimeColumn, QStringLiteral("12:00:00 PM")},
      {DiaryTableModel::ScoreColumn, QStringLiteral("00 (вне 0–%1)").arg(quiz::kHighestScore)},
      {DiaryTableModel::GradeColumn, grade},
      {DiaryTableModel::LineColumn, QStringLiteral("0000000")},
      {DiaryTableModel::NameColumn, QStringLiteral("Иванова Анна")},
  };
  for (const auto& c : columns) tableView_->setColumnWidth(c.Column, ColumnWidthFor(c.Column, c.Widest));
  nameWidth_ = tableView_->columnWidth(DiaryTableModel::NameColumn);
}

// A column's width for a text: the text with the cell's margins, or what
// the header asks for its caption and sort arrow, whichever is wider.
int DiaryWindow::ColumnWidthFor(int column, const QString& text) const {
  const int cellPad = 2 * (tableView_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 4;
  return std::max(tableView_->fontMetrics().horizontalAdvance(text) + cellPad,
                  tableView_->horizontalHeader()->sectionSizeHint(column));
}

// The names' column grows to the longest name shown (up to 60 letters'
// width); it never shrinks by itself, so the table does not jump while one
// types in the filter.
void DiaryWindow::FitNameColumn() {
  QString longest;
  int widest = 0;
  const QFontMetrics cells = tableView_->fontMetrics();
  for (const PupilSummary& p : summary_.Pupils())
    if (const int w = cells.horizontalAdvance(p.Name); w > widest) widest = w, longest = p.Name;
  const int width = std::min(ColumnWidthFor(DiaryTableModel::NameColumn, longest), cells.averageCharWidth() * 60);
  FitSummaryNames(longest);
  if (width <= nameWidth_) return;
  nameWidth_ = width;
  tableView_->setColumnWidth(DiaryTableModel::NameColumn, width);
}

// The summary's names as wide as the longest, up to its first
// kSummaryNameChars letters (a longer one is cut, its tip whole); the
// numbers' columns fit theirs, and the last takes the room left. Where
// there is none left the summary scrolls sideways.
void DiaryWindow::FitSummaryNames(const QString& longest) {
  QHeaderView* header = summaryView_->horizontalHeader();
  const QString shown = longest.size() > kSummaryNameChars ? longest.left(kSummaryNameChars) + QChar(0x2026) : longest;
  const int cellPad = 2 * (summaryView_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 4;
  const int width = std::max(summaryView_->fontMetrics().horizontalAdvance(shown) + cellPad,
                             header->sectionSizeHint(SummaryModel::NameColumn));
  if (width > header->sectionSize(SummaryModel::NameColumn)) header->resizeSection(SummaryModel::NameColumn, width);
}

// Opens on nine tenths of a large screen's free area, in its middle, and on
// all of a small one but the room of a window's title bar; the layout asks
// for less than that, at every scale.
void DiaryWindow::FitToScreen() {
  const QScreen* s = screen();
  if (!s) {
    resize(1200, 760);
    return;
  }
  const QRect free = s->availableGeometry();
  const bool small = free.height() < 800;
  const QSize size = small ? QSize(free.width() - 8, free.height() - 32) : free.size() * 9 / 10;
  const QSize least = minimumSizeHint();
  if (least.width() > size.width() || least.height() > size.height()) setMinimumSize(least.boundedTo(size));
  resize(size);
  move(small ? free.topLeft() : free.center() - QPoint(size.width() / 2, size.height() / 2));
}

// The summary gets room for kSummaryRowsWanted pupils where that leaves the
// charts kChartsLeast, and for kSummaryRowsLeast at the least (or half).
void DiaryWindow::SplitForSummary() {
  const int total = right_->height() - right_->handleWidth();
  const int wanted = summaryView_->horizontalHeader()->sizeHint().height() +
                     kSummaryRowsWanted * summaryView_->verticalHeader()->defaultSectionSize() +
                     2 * summaryView_->frameWidth();
  const int least = summaryView_->horizontalHeader()->sizeHint().height() +
                    kSummaryRowsLeast * summaryView_->verticalHeader()->defaultSectionSize() + 2 * summaryView_->frameWidth();
  // Where even the least would leave the charts less than half (a netbook
  // at scale 2), the two share the height.
  const int summary = std::max(std::min(least, total / 2), std::min(wanted, total - kChartsLeast));
  right_->setSizes({summary, total - summary});
  // The table eleven twentieths; on a narrow window (a netbook at scale 2)
  // half, so that the charts keep room for their labels.
  const int across = split_->width() - split_->handleWidth();
  const int table = across < 800 ? across / 2 : across * 11 / 20;
  split_->setSizes({table, across - table});
}

void DiaryWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow() || openedSaid_) return;
  openedSaid_ = true;
  // After the screen reader has taken the window and its focus.
  QTimer::singleShot(0, this, [this] { Announce(OpenedText()); });
}

QString DiaryWindow::OpenedText() const {
  QString text = QStringLiteral("Открыто файлов: %1. Строк: %2, учеников: %3.")
                     .arg(FileCount())
                     .arg(table_.TotalRows())
                     .arg(summary_.Pupils().size());
  if (!notice_->text().isEmpty()) text += u' ' + QString(notice_->text()).replace(u'\n', u' ');
  return text;
}

void DiaryWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (laidOut_) return;
  laidOut_ = true;
  // Once laid out at its size, which the show has settled.
  QTimer::singleShot(0, this, &DiaryWindow::SplitForSummary);
}

// The table has taken a change by now (it follows the library itself); the
// summary, the charts and the notice follow at once, so that they never show
// other rows than the table. Lines appended touch only their pupils.
void DiaryWindow::FollowLibrary() {
  connect(&table_, &DiaryTableModel::PupilsTouched, this, &DiaryWindow::PupilsTouched);
  connect(&library_, &DiaryLibrary::Changed, this, [this](int, bool appended) {
    const bool touched = appendTaken_;
    appendTaken_ = false;
    if (appended && touched) {
      UpdateNotice();
      return;
    }
    if (!appended) daysStale_ = true;
    Reload();
  });
}

// Appended rows: the summary of the pupils they touch is made again, the
// others kept; the progress chart is drawn again only when it shows one of
// them (or the class's mean).
void DiaryWindow::PupilsTouched(const QStringList& keys) {
  appendTaken_ = true;
  choosing_ = true;
  summary_.TakeAppended(table_, keys);
  choosing_ = false;
  FitNameColumn();
  const std::vector<const PupilSummary*> chosen = ChosenPupils();
  const bool drawn = int(chosen.size()) > kMostLines ||
                     std::any_of(keys.begin(), keys.end(), [this](const QString& k) { return chosen_.contains(k); });
  if (drawn) UpdateProgressChart(true);
  UpdateDistributionChart();
}

void DiaryWindow::OpenFiles(const QStringList& paths, const QList<QByteArray>& native) {
  for (const QString& p : paths) toOpen_.push_back(QByteArray::fromStdString(NativePath(p)));
  toOpen_.append(native);
  // Files dropped while others are being opened go after them.
  if (opening_) return;
  opening_ = true;
  added_ = again_ = 0;
  openingFor_.start();
  library_.BeginOpening();
  OpenPart();
}

// A part of the files, then the window's events, then the next part; the
// table, the summary and the charts take all of them at the end, once.
void DiaryWindow::OpenPart() {
  QElapsedTimer part;
  part.start();
  for (int inPart = 0; nextToOpen_ < toOpen_.size() && (inPart < kLeastFilesAPart || part.elapsed() < kPartMs); ++inPart) {
    if (library_.OpenNative(toOpen_[nextToOpen_++]) == DiaryLibrary::Opened::Added)
      ++added_;
    else
      ++again_;
  }
  if (nextToOpen_ < toOpen_.size()) {
    if (!openProgress_) {
      openProgress_ = new QProgressDialog(QStringLiteral("Открываются файлы…"), QString(), 0, int(toOpen_.size()), this);
      openProgress_->setWindowTitle(windowTitle());
      openProgress_->setWindowModality(Qt::NonModal);
      openProgress_->setMinimumDuration(std::max(0, kProgressAfterMs - int(openingFor_.elapsed())));
      openProgress_->setValue(0);
    }
    openProgress_->setMaximum(int(toOpen_.size()));
    openProgress_->setLabelText(QStringLiteral("Открываются файлы: %1 из %2").arg(nextToOpen_).arg(toOpen_.size()));
    openProgress_->setValue(int(nextToOpen_));
    QTimer::singleShot(0, this, &DiaryWindow::OpenPart);
    return;
  }
  toOpen_.clear();
  nextToOpen_ = 0;
  opening_ = false;
  delete openProgress_;
  openProgress_ = nullptr;
  library_.EndOpening();
  QString message = QStringLiteral("Открыто файлов: %1").arg(added_);
  if (again_) message += QStringLiteral("; уже были открыты: %1").arg(again_);
  Tell(message + QStringLiteral(". ") + ShownCountText());
}

void DiaryWindow::Reload() {
  DefaultFromDate();
  UpdateSummary();
  UpdateNotice();
}

// Until the teacher picks a date for «с», it is the data's first day, so
// that ticking it hides nothing at first.
void DiaryWindow::DefaultFromDate() {
  if (fromChosen_ || !daysStale_) return;
  daysStale_ = false;
  if (const auto days = DataDays()) {
    const QSignalBlocker quiet(from_);
    from_->setDate(days->first);
    if (fromOn_->isChecked()) ApplyFilter();
  }
}

std::optional<std::pair<QDate, QDate>> DiaryWindow::DataDays() const {
  std::optional<std::int64_t> first, last;
  auto cover = [&](std::optional<std::int64_t> when) {
    if (!when) return;
    first = first ? std::min(*first, *when) : *when;
    last = last ? std::max(*last, *when) : *when;
  };
  for (int i = 0; i < library_.Count(); ++i) {
    const DiarySource& s = library_.Source(i);
    for (int r = 0; r < s.RowCount(); ++r)
      if (s.Row(r).Is(SourceRow::Readable)) cover(s.Row(r).WhenRead());
    if (s.Pending() && s.Pending()->Readable) cover(s.Pending()->When);
  }
  if (!first) return std::nullopt;
  return std::pair{DayOf(*first), DayOf(*last)};
}

void DiaryWindow::FilterChanged() {
  ApplyFilter();
  filterAnnouncement_.start();
}

void DiaryWindow::ApplyFilter() {
  RowFilter f;
  f.Name = nameFilter_->text();
  if (fromOn_->isChecked()) f.From = from_->date();
  if (toOn_->isChecked()) f.To = to_->date();
  table_.SetFilter(std::move(f));
  UpdateSummary();
  UpdateNotice();
  ReturnFreedMemory();
}

void DiaryWindow::UpdateSummary() {
  summary_.SetPupils(Summarize(table_));
  FitNameColumn();
  const auto& pupils = summary_.Pupils();
  // Those chosen before stay chosen while they are shown; with none of them
  // left, the pupil of the latest run is.
  bool any = false;
  for (const PupilSummary& p : pupils) any = any || chosen_.contains(p.Key);
  if (!any) {
    chosen_.clear();
    auto latestRun = [](const PupilSummary& p) {
      std::optional<std::int64_t> when;
      for (const PupilRun& run : p.Runs)
        if (run.When && (!when || *run.When > *when)) when = run.When;
      return when;
    };
    const PupilSummary* latest = nullptr;
    std::optional<std::int64_t> latestWhen;
    for (const PupilSummary& p : pupils) {
      const std::optional<std::int64_t> when = latestRun(p);
      if (!latest || when > latestWhen) latest = &p, latestWhen = when;
    }
    if (latest) chosen_.insert(latest->Key);
  }
  choosing_ = true;
  QItemSelection selection;
  for (int r = 0; r < int(pupils.size()); ++r)
    if (chosen_.contains(pupils[std::size_t(r)].Key))
      selection.select(summary_.index(r, 0), summary_.index(r, SummaryModel::ColumnCount - 1));
  summaryView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  choosing_ = false;
  UpdateCharts();
}

void DiaryWindow::SummarySelectionChanged() {
  if (choosing_) return;
  chosen_.clear();
  for (const QModelIndex& i : summaryView_->selectionModel()->selectedRows())
    chosen_.insert(summary_.Pupils()[std::size_t(i.row())].Key);
  UpdateCharts();
}

void DiaryWindow::ChoosePupils(const QStringList& names) {
  chosen_.clear();
  for (const QString& n : names) chosen_.insert(NameKey(n));
  UpdateSummary();
}

std::vector<const PupilSummary*> DiaryWindow::ChosenPupils() const {
  std::vector<const PupilSummary*> chosen;
  for (const PupilSummary& p : summary_.Pupils())
    if (chosen_.contains(p.Key)) chosen.push_back(&p);
  return chosen;
}

void DiaryWindow::UpdateCharts() {
  UpdateProgressChart();
  UpdateDistributionChart();
}

// Each chart with its text alternative, what a screen reader reads out. A
// chart is built again only when what it draws changed: an append or a
// filter mostly leaves the chosen pupils' runs and the bands' counts as they
// were, and a large class's chart costs far more than comparing them. Runs
// appended after the ones drawn are added to the chart as it is.
void DiaryWindow::UpdateProgressChart(bool appended) {
  const std::vector<const PupilSummary*> chosen = ChosenPupils();
  auto same = [](const PupilSummary* a, const PupilSummary& b) {
    return a->Name == b.Name && std::equal(a->Runs.begin(), a->Runs.end(), b.Runs.begin(), b.Runs.end(),
                                           [](const PupilRun& x, const PupilRun& y) {
                                             return x.Score == y.Score && x.When == y.When;
                                           });
  };
  // The class's mean follows every pupil: that chart is always made anew.
  const bool mean = int(chosen.size()) > kMostLines;
  if (progressDrawn_ && !mean && std::equal(chosen.begin(), chosen.end(), drawnPupils_.begin(), drawnPupils_.end(), same))
    return;
  if (appended && progressDrawn_ && !mean && ExtendProgressChart(progressView_->chart(), chosen, drawnPupils_)) {
    progressView_->setAccessibleDescription(ProgressChartText(chosen, summary_.Pupils()));
    // The runs drawn before are those the pupils' lists begin with.
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      PupilSummary& was = drawnPupils_[i];
      std::vector<PupilRun> runs = std::move(was.Runs);
      runs.insert(runs.end(), chosen[i]->Runs.begin() + std::ptrdiff_t(runs.size()), chosen[i]->Runs.end());
      was = PupilSummary{chosen[i]->Key, chosen[i]->Name, std::move(runs), chosen[i]->Last, chosen[i]->Best,
                         chosen[i]->Mean, chosen[i]->Trend};
    }
    return;
  }
  QChart* old = progressView_->chart();
  // The view keeps the least size of the charts it showed: the new one's.
  progressView_->setMinimumSize(0, 0);
  progressView_->setChart(BuildProgressChart(chosen, summary_.Pupils()));
  delete old;
  progressView_->setAccessibleDescription(ProgressChartText(chosen, summary_.Pupils()));
  drawnPupils_.clear();
  if (!mean)
    for (const PupilSummary* p : chosen) drawnPupils_.push_back(*p);
  progressDrawn_ = !mean;
}

void DiaryWindow::UpdateDistributionChart() {
  const std::array<int, 4> counts = LastScoreDistribution(summary_.Pupils());
  if (distributionDrawn_ && counts == drawnCounts_) return;
  QChart* old = distributionView_->chart();
  distributionView_->setChart(BuildDistributionChart(counts));
  delete old;
  distributionView_->setAccessibleDescription(DistributionChartText(counts));
  drawnCounts_ = counts;
  distributionDrawn_ = true;
}

QChart* DiaryWindow::ProgressChart() const { return progressView_->chart(); }
QChart* DiaryWindow::DistributionChart() const { return distributionView_->chart(); }

// The files open, the user's own diary only while it exists (it is followed
// until then, but there is no file yet).
int DiaryWindow::FileCount() const {
  int count = 0;
  for (int i = 0; i < library_.Count(); ++i) count += IsOwnMissing(library_, i) ? 0 : 1;
  return count;
}

void DiaryWindow::UpdateNotice() {
  QStringList lines;
  int unreadable = 0;
  for (int i = 0; i < library_.Count(); ++i) {
    const DiarySource& s = library_.Source(i);
    const QString path = QDir::toNativeSeparators(s.Path());
    switch (s.Status()) {
      case DiarySource::State::Missing:
        if (IsOwnMissing(library_, i))
          lines << QStringLiteral("Дневника на этом компьютере ещё нет: %1. Когда программа запишет в него "
                                  "первую строку, она появится здесь.")
                       .arg(path);
        else
          lines << QStringLiteral("Файла нет: %1. Он будет прочитан, как только появится.").arg(path);
        break;
      case DiarySource::State::Failed:
        lines << QStringLiteral("Не удалось прочитать %1: %2.").arg(path, s.Error());
        break;
      case DiarySource::State::NotRead:
        if (library_.Reading(i)) lines << QStringLiteral("Читается %1…").arg(path);
        break;
      default:
        // Saved again by another program: which encodings its lines came in.
        if (const QString met = s.EncodingNote(); !met.isEmpty())
          lines << QStringLiteral("Кодировки строк в %1: %2.").arg(path, met);
        break;
    }
    unreadable += s.UnreadableCount();
  }
  if (table_.TotalRows() > 0 && table_.rowCount() == 0) lines << QStringLiteral("Под фильтр не подходит ни одна строка.");
  else if (table_.TotalRows() == 0 && lines.isEmpty()) lines << QStringLiteral("В открытых файлах нет ни одной строки.");
  notice_->setText(lines.join(u'\n'));
  noticeBox_->setVisible(!lines.isEmpty());
  noticeBox_->Fit();

  QString counts = QStringLiteral("Файлов: %1   Строк: %2   Показано: %3")
                       .arg(FileCount())
                       .arg(table_.TotalRows())
                       .arg(table_.rowCount());
  if (unreadable) counts += QStringLiteral("   Нечитаемых: %1").arg(unreadable);
  counts_->setText(counts);
}

QString DiaryWindow::ShownCountText() const {
  return QStringLiteral("Показано: %1 из %2").arg(table_.rowCount()).arg(table_.TotalRows());
}

void DiaryWindow::SortChanged(int column, Qt::SortOrder order) {
  for (QAction* a : sortColumns_->actions()) a->setChecked(a->data().toInt() == column);
  descending_->setChecked(order == Qt::DescendingOrder);
}

void DiaryWindow::Announce(const QString& text) {
  static_cast<Announcer*>(announcer_)->Say(text);
}

QString DiaryWindow::LastAnnouncement() const { return static_cast<const Announcer*>(announcer_)->Text(); }

void DiaryWindow::Tell(const QString& text) {
  statusBar()->showMessage(text, 8000);
  Announce(text);
}

void DiaryWindow::AskOpen() {
  const QString folder = QFileInfo(ownDiary_).absolutePath();
  const QStringList paths =
      QFileDialog::getOpenFileNames(this, QStringLiteral("Открыть дневники"), folder,
                                    QStringLiteral("Дневники (*.txt);;Все файлы (*)"), nullptr, kDialogOptions);
  if (!paths.isEmpty()) OpenFiles(paths);
}

void DiaryWindow::About() {
  QMessageBox::about(this, QStringLiteral("О программе"),
                     QStringLiteral("<b>Дневник результатов</b><p>Показывает дневники, которые пишет тренажёр "
                                    "«Решение уравнений»: все попытки учеников, сводку и графики. Сам дневник "
                                    "программа не меняет.</p><p>Лицензия GPL-3.0 или более поздняя.</p>"));
}

void DiaryWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!data->hasUrls()) return;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void DiaryWindow::dropEvent(QDropEvent* event) {
  // The raw list, each local file's name percent-decoded to its bytes: a
  // name that is no UTF-8 does not survive as a QUrl's text.
  QStringList paths;
  QList<QByteArray> native;
  for (const QByteArray& line : event->mimeData()->data(QStringLiteral("text/uri-list")).split('\n')) {
    const QByteArray item = line.trimmed();
    if (item.isEmpty() || item.startsWith('#')) continue;
    const QUrl u = QUrl::fromEncoded(item);
    if (!u.isLocalFile()) continue;
    const QByteArray bytes = QByteArray::fromPercentEncoding(u.path(QUrl::FullyEncoded).toLatin1());
    const bool remote = !u.host().isEmpty() && u.host() != QStringLiteral("localhost");
    if (remote || QFile::encodeName(QFile::decodeName(bytes)) == bytes)
      paths << u.toLocalFile();
    else
      native << bytes;
  }
  if (paths.isEmpty() && native.isEmpty()) return;
  event->acceptProposedAction();
  OpenFiles(paths, native);
}

}  // namespace viewer
