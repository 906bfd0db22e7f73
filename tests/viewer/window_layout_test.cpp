// SPDX-License-Identifier: GPL-3.0-or-later
// The window's layout on the screen it opens on: run once on the default
// screen and again (by ctest) on a small one, a large one and at scale 2.
// It opens inside the free area, the summary shows as many pupils as the
// screen has room for, and the table's columns fit what they hold in any
// font size.

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support.h"
#include "viewer/diary_window.h"

using namespace viewer;
using namespace viewer_test;

namespace {

class WindowLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    own_ = dir_.filePath(QStringLiteral("matnat.txt"));
    class_ = dir_.filePath(QStringLiteral("class.txt"));
    QByteArray lines;
    // Thirty pupils, one with a long name, a run at a 12-hour time.
    for (int i = 0; i < 30; ++i)
      lines += RunLine(QStringLiteral("%1.09.2026").arg(1 + i, 2, 10, QChar(u'0')), QStringLiteral("12:59:59 PM"),
                       i == 7 ? QStringLiteral("Константинопольская Александра Владимировна") : QStringLiteral("Ученик %1").arg(i),
                       i);
    Write(class_, lines);
  }

  QTemporaryDir dir_;
  QString own_, class_;
};

// What a column and its header need to show all they hold, as the views
// measure it (their own measures are protected; a member pointer taken
// through a subclass reaches them).
struct TablePeek : QTableView {
  using QTableView::sizeHintForColumn;
};
struct HeaderPeek : QHeaderView {
  using QHeaderView::sectionSizeFromContents;
};
int ContentWidth(const QTableView* table, int column) {
  constexpr int (QTableView::*hint)(int) const = &TablePeek::sizeHintForColumn;
  return (table->*hint)(column);
}
int HeaderWidth(const QTableView* table, int column) {
  constexpr QSize (QHeaderView::*hint)(int) const = &HeaderPeek::sectionSizeFromContents;
  return (table->horizontalHeader()->*hint)(column).width();
}

int WholeRowsShown(const QTableView* view) {
  int rows = 0;
  for (int r = 0; r < view->model()->rowCount(); ++r)
    if (view->visualRect(view->model()->index(r, 0)).bottom() < view->viewport()->height()) ++rows;
  return rows;
}

}  // namespace

TEST_F(WindowLayout, OpensInsideTheScreenWithRoomForTheSummary) {
  DiaryWindow w(own_, {class_});
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(50);
  const QRect free = w.screen()->availableGeometry();
  EXPECT_TRUE(free.contains(w.frameGeometry())) << "window " << w.frameGeometry().width() << "x"
                                                << w.frameGeometry().height() << " on " << free.width() << "x"
                                                << free.height();
  // Pupils the summary shows whole: 8 on a netbook's 1024 x 600, 20 on a
  // 1920 x 1080 screen.
  const int wanted = free.height() >= 1000 ? 20 : free.height() >= 600 ? 8 : 0;
  EXPECT_GE(WholeRowsShown(w.SummaryView()), wanted) << "on " << free.width() << "x" << free.height();
}

// In the default font and a large one: a date, a 12-hour time, a score and
// a line number are shown whole in their columns, each header too; the line
// number's column takes no more than it needs while names are cut.
TEST_F(WindowLayout, ColumnsFitWhatTheyHoldInAnyFontSize) {
  const QFont original = QApplication::font();
  for (int points : {0, 16}) {
    SCOPED_TRACE(points);
    if (points) {
      QFont large = original;
      large.setPointSize(points);
      QApplication::setFont(large);
    }
    DiaryWindow w(own_, {class_});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Wide enough that the table has room to spare.
    w.resize(2400, w.height());
    QTest::qWait(20);
    QTableView* table = w.TableView();
    for (int c : {DiaryTableModel::DateColumn, DiaryTableModel::TimeColumn, DiaryTableModel::ScoreColumn,
                  DiaryTableModel::LineColumn}) {
      EXPECT_GE(table->columnWidth(c), ContentWidth(table, c)) << "column " << c;
      EXPECT_GE(table->columnWidth(c), HeaderWidth(table, c)) << "header " << c;
    }
    const int needed = std::max(ContentWidth(table, DiaryTableModel::LineColumn),
                                HeaderWidth(table, DiaryTableModel::LineColumn));
    EXPECT_LE(table->columnWidth(DiaryTableModel::LineColumn), needed * 3 / 2);
    // The longest name is shown whole.
    EXPECT_GE(table->columnWidth(DiaryTableModel::NameColumn), ContentWidth(table, DiaryTableModel::NameColumn));
  }
  QApplication::setFont(original);
}
