// SPDX-License-Identifier: GPL-3.0-or-later
// The window's layout on the screen it opens on: run once on the default
// screen and again (by ctest) on a small one, a large one and at scale 2.
// It opens inside the free area, the summary shows as many pupils as the
// screen has room for, and the table's columns fit what they hold in any
// font size.

#include <QAbstractAxis>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFontInfo>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QTimeZone>
#include <QLegend>
#include <QStyle>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolTip>
#include <QHelpEvent>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support.h"
#include "viewer/charts.h"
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

// The screen a window stands on, for a failure's message.
QString ScreenOf(const QWidget& w) {
  return QStringLiteral("on %1x%2 at scale %3")
      .arg(w.screen()->geometry().width())
      .arg(w.screen()->geometry().height())
      .arg(w.devicePixelRatio());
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

// A class of 30 with names of 12 letters, one far longer, the scores the
// drill gives (and one beyond its scale), all of them on the chart, and a
// file of a long path: on the screen the window opens on, laid out as it
// opens, saved as a picture where MATNAT_LAYOUT_SHOTS names a folder.
TEST_F(WindowLayout, AClassOfThirtyWithLongNamesShowsWhatMatters) {
  QByteArray lines;
  QStringList names;
  for (int i = 0; i < 30; ++i) {
    const QString name = i == 3 ? QStringLiteral("Константинопольская Александра Владимировна")
                                : QStringLiteral("Александра%1").arg(i, 2, 10, QChar(u'0'));
    names << name;
    for (int day = 0; day < 3; ++day)
      lines += RunLine(QStringLiteral("%1.09.2026").arg(1 + day + i % 20, 2, 10, QChar(u'0')), QStringLiteral("10:00:00"),
                       name, (i * 7 + day * 5) % 42);
  }
  lines += Line(QStringLiteral("30.09.2026"), QStringLiteral("10:00:00"), names[0], 99, QStringLiteral("Молодец, так держать!"));
  const QString deep = dir_.filePath(QString(40, u'п') + QStringLiteral("/") + QString(40, u'к'));
  ASSERT_TRUE(QDir().mkpath(deep));
  const QString file = deep + QStringLiteral("/класс 5Б.txt");
  Write(file, lines);
  DiaryWindow w(own_, {file});
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(100);
  w.ChoosePupils(names);
  QTest::qWait(200);
  const QString where = ScreenOf(w);
  SCOPED_TRACE(where.toStdString());
  // Every header of the table whole, and what its columns hold: a name of
  // 12 letters, the grades, a score beyond the scale (the table may scroll
  // sideways for them).
  QTableView* table = w.TableView();
  for (int c = 0; c < DiaryTableModel::ColumnCount; ++c) EXPECT_GE(table->columnWidth(c), HeaderWidth(table, c)) << "header " << c;
  const QFontMetrics cells = table->fontMetrics();
  const int pad = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  for (const QString& grade : {GradeOf(0), GradeOf(20), GradeOf(30), GradeOf(40)})
    EXPECT_GE(table->columnWidth(DiaryTableModel::GradeColumn), cells.horizontalAdvance(grade) + pad) << grade.toStdString();
  EXPECT_GE(table->columnWidth(DiaryTableModel::ScoreColumn), cells.horizontalAdvance(QStringLiteral("99 (вне 0–41)")) + pad);
  EXPECT_GE(table->columnWidth(DiaryTableModel::NameColumn), cells.horizontalAdvance(names[0]) + pad);
  // The summary: the names of 12 letters whole, the long one cut with «…»
  // and whole in its tip; every header whole.
  QTableView* summary = w.SummaryView();
  for (int c = 0; c < SummaryModel::ColumnCount; ++c) EXPECT_GE(summary->columnWidth(c), HeaderWidth(summary, c)) << "summary header " << c;
  EXPECT_GE(summary->columnWidth(SummaryModel::NameColumn), summary->fontMetrics().horizontalAdvance(names[0]) + pad);
  // The charts: the title and every label of the axes whole, and the dates
  // labelled (Qt's charts cut a text that does not fit with three dots).
  for (QChartView* view : {w.ProgressView(), w.DistributionView()}) {
    w.ChartTabs()->setCurrentIndex(view == w.ProgressView() ? 0 : 1);
    QTest::qWait(50);
    QStringList texts;
    for (QGraphicsItem* item : view->scene()->items()) {
      auto* text = dynamic_cast<QGraphicsTextItem*>(item);
      if (!text || !text->isVisible() || view->chart()->legend()->isAncestorOf(item)) continue;
      texts << text->toPlainText();
      EXPECT_FALSE(text->toPlainText().endsWith(QStringLiteral("...")) || text->toPlainText().contains(u'…'))
          << text->toPlainText().toStdString();
    }
    EXPECT_TRUE(texts.contains(view->chart()->title())) << texts.join(u'|').toStdString();
    for (QAbstractAxis* axis : view->chart()->axes()) {
      EXPECT_TRUE(axis->labelsVisible());
      if (axis->isTitleVisible()) {
        EXPECT_TRUE(texts.contains(axis->titleText())) << axis->titleText().toStdString();
      }
    }
    // The legend cuts what does not fit, and then says it whole in a tip.
    EXPECT_TRUE(!view->chart()->legend()->isVisible() || view->chart()->legend()->showToolTips());
    if (const QByteArray shots = qgetenv("MATNAT_LAYOUT_SHOTS"); !shots.isEmpty())
      view->grab().save(QStringLiteral("%1/chart-%2-%3.png").arg(QString::fromLocal8Bit(shots)).arg(w.screen()->geometry().width()).arg(view == w.ProgressView() ? 1 : 2));
  }
  w.ChartTabs()->setCurrentIndex(0);
  QTest::qWait(50);
  // A cell cut to its column (the file's path) says itself whole in its
  // tip; one shown whole has no tip of its own.
  auto tipOf = [&](int column) {
    const QModelIndex cell = table->model()->index(0, column);
    table->scrollTo(cell);
    QToolTip::hideText();
    EXPECT_TRUE(Eventually([] { return !QToolTip::isVisible(); }, 2000));
    const QRect r = table->visualRect(cell);
    QHelpEvent help(QEvent::ToolTip, r.center(), table->viewport()->mapToGlobal(r.center()));
    QApplication::sendEvent(table->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipOf(DiaryTableModel::FileColumn), table->model()->index(0, DiaryTableModel::FileColumn).data().toString());
  EXPECT_EQ(tipOf(DiaryTableModel::TimeColumn), QString());
  QToolTip::hideText();
  if (const QByteArray shots = qgetenv("MATNAT_LAYOUT_SHOTS"); !shots.isEmpty()) {
    const QRect s = w.screen()->geometry();
    const QString name = QStringLiteral("%1/window-%2x%3-at-%4.png")
                             .arg(QString::fromLocal8Bit(shots))
                             .arg(s.width() * w.devicePixelRatio())
                             .arg(s.height() * w.devicePixelRatio())
                             .arg(w.devicePixelRatio());
    EXPECT_TRUE(w.grab().save(name)) << name.toStdString();
  }
}

// A notice of a path of 10,000 letters keeps to a few lines of the window,
// and scrolls.
TEST_F(WindowLayout, ALongNoticeScrollsInItsBox) {
  DiaryWindow w(own_, {class_});
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const int shortNotice = w.Notice()->parentWidget()->parentWidget()->height();
  // A hundred folders of 49 letters, and one of 5,000 that cannot wrap.
  QString path = QStringLiteral("/tmp");
  for (int i = 0; i < 100; ++i) path += u'/' + QString(49, u'ж');
  path += u'/' + QString(5000, u'ш') + QStringLiteral("/класс.txt");
  w.OpenFiles({path});
  QTest::qWait(50);
  auto* box = qobject_cast<QScrollArea*>(w.Notice()->parentWidget()->parentWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(w.Notice()->text().contains(path));
  EXPECT_LE(box->height(), 5 * w.Notice()->fontMetrics().lineSpacing() + 20) << "window " << w.height();
  EXPECT_GT(box->height(), shortNotice);
  EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
  EXPECT_GE(w.TableView()->height(), w.height() / 3);
  if (const QByteArray shots = qgetenv("MATNAT_LAYOUT_SHOTS"); !shots.isEmpty())
    w.grab().save(QStringLiteral("%1/notice-%2.png").arg(QString::fromLocal8Bit(shots)).arg(w.screen()->geometry().width()));
}

// Past twelve pupils the chart marks each one's last score: every mark is
// named beside the plot with that pupil's own last score, whole or cut with
// «…» and said whole in its tip, no label over another, none beyond the
// chart's edge or in a font smaller than the legend's, each joined by its
// line to its own mark; the view shows the whole chart (its tab scrolls).
// Thirty names of 12 letters spread over three weeks, thirty on one day with
// one score (all on one mark), and thirteen with a name far too long.
TEST_F(WindowLayout, EveryLastScoreIsNamedBesideTheChart) {
  struct Pupil {
    QString name;
    QDate day;
    int score;
  };
  auto spread = [] {
    std::vector<Pupil> out;
    for (int i = 0; i < 30; ++i)
      out.push_back({QStringLiteral("Александра%1").arg(i, 2, 10, QChar(u'0')), QDate(2026, 9, 3 + i % 20), (i * 7 + 10) % 42});
    return out;
  };
  auto oneMark = [] {
    std::vector<Pupil> out;
    for (int i = 0; i < 30; ++i) out.push_back({QStringLiteral("Владислава%1").arg(i, 2, 10, QChar(u'0')), QDate(2026, 9, 20), 33});
    return out;
  };
  auto longName = [] {
    std::vector<Pupil> out;
    for (int i = 0; i < 13; ++i)
      out.push_back({i == 5 ? QStringLiteral("Константинопольская Александра Владимировна")
                            : QStringLiteral("Шишмарёва %1").arg(i, 2, 10, QChar(u'0')),
                     QDate(2026, 9, 1 + i), 40 - i * 3});
    return out;
  };
  const struct {
    const char* what;
    std::vector<Pupil> pupils;
  } cases[] = {{"thirty over three weeks", spread()}, {"thirty on one mark", oneMark()}, {"a name far too long", longName()}};
  const QRegularExpression labelText(QStringLiteral("^(.+): (\\d+)$"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray lines;
    QStringList names;
    for (const Pupil& p : c.pupils) {
      names << p.name;
      // An earlier run with another score, so that only the last one is right.
      lines += RunLine(p.day.addDays(-2).toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("09:00:00"), p.name, (p.score + 11) % 41);
      lines += RunLine(p.day.toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("10:00:00"), p.name, p.score);
    }
    const QString file = dir_.filePath(QStringLiteral("%1.txt").arg(&c - cases));
    Write(file, lines);
    DiaryWindow w(own_, {file});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(100);
    w.ChoosePupils(names);
    w.ChartTabs()->setCurrentIndex(0);
    QTest::qWait(200);
    const QString where = ScreenOf(w);
    SCOPED_TRACE(where.toStdString());
    QChartView* view = w.ProgressView();
    QChart* chart = view->chart();
    ASSERT_EQ(chart->title(), QStringLiteral("Выбрано учеников: %1").arg(c.pupils.size()));
    QScatterSeries* marks = nullptr;
    for (QAbstractSeries* s : chart->series())
      if (auto* scatter = qobject_cast<QScatterSeries*>(s)) marks = scatter;
    ASSERT_NE(marks, nullptr);
    // The view shows the chart whole, and the window stays on the screen.
    EXPECT_GE(view->width(), int(chart->size().width()));
    EXPECT_GE(view->height(), int(chart->size().height()));
    EXPECT_TRUE(w.screen()->availableGeometry().contains(w.frameGeometry()));
    const QRectF chartBox = chart->mapRectToScene(chart->rect());
    const QRectF plot = chart->mapRectToScene(chart->plotArea());
    std::vector<QGraphicsSimpleTextItem*> labels;
    for (QGraphicsItem* item : view->scene()->items())
      if (auto* label = dynamic_cast<QGraphicsSimpleTextItem*>(item); label && label->isVisible()) labels.push_back(label);
    EXPECT_EQ(labels.size(), c.pupils.size());
    std::vector<std::pair<int, QLineF>> leaders;  // by score, in the scene
    const int legendPixels = QFontInfo(chart->legend()->font()).pixelSize();
    for (const Pupil& p : c.pupils) {
      SCOPED_TRACE(p.name.toStdString());
      QGraphicsSimpleTextItem* mine = nullptr;
      for (QGraphicsSimpleTextItem* label : labels) {
        const QRegularExpressionMatch m = labelText.match(label->text());
        if (!m.hasMatch()) continue;
        QString shown = m.captured(1);
        const bool cut = shown.endsWith(u'…');
        if (cut) shown.chop(1);
        if (cut ? p.name.startsWith(shown) && label->toolTip() == QStringLiteral("%1: %2").arg(p.name).arg(p.score)
                : shown == p.name) {
          EXPECT_EQ(mine, nullptr) << "two labels";
          mine = label;
          EXPECT_EQ(m.captured(2).toInt(), p.score) << label->text().toStdString();
        }
      }
      ASSERT_NE(mine, nullptr) << "no label";
      // Whole: inside the chart, at the right of the plot, in the legend's size.
      const QRectF box = mine->sceneBoundingRect();
      EXPECT_TRUE(chartBox.contains(box)) << mine->text().toStdString();
      EXPECT_GE(box.left(), plot.right()) << mine->text().toStdString();
      EXPECT_TRUE(box.center().y() >= plot.top() && box.center().y() <= plot.bottom()) << mine->text().toStdString() << " beside the plot";
      EXPECT_GE(QFontInfo(mine->font()).pixelSize(), legendPixels);
      // Its line runs from the pupil's own mark to the label.
      const QPointF value(double(ChartTime(QDateTime(p.day, QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch())), p.score);
      EXPECT_TRUE(marks->points().contains(value));
      const QPointF mark = chart->mapToScene(chart->mapToPosition(value, marks));
      ASSERT_EQ(mine->childItems().size(), 1);
      auto* leader = dynamic_cast<QGraphicsLineItem*>(mine->childItems().front());
      ASSERT_NE(leader, nullptr);
      const QPointF from = mine->mapToScene(leader->line().p1()), to = mine->mapToScene(leader->line().p2());
      EXPECT_LE(QLineF(from, mark).length(), 1.0) << "line from " << from.x() << "," << from.y() << ", mark at " << mark.x()
                                                  << "," << mark.y();
      EXPECT_LE(std::abs(to.x() - box.left()), 4.0);
      EXPECT_TRUE(to.y() > box.top() && to.y() < box.bottom());
      leaders.emplace_back(p.score, QLineF(from, to));
    }
    // The lines from marks of one score never cross (but where they leave
    // one mark).
    for (std::size_t a = 0; a < leaders.size(); ++a)
      for (std::size_t b = a + 1; b < leaders.size(); ++b) {
        if (leaders[a].first != leaders[b].first) continue;
        const QLineF &one = leaders[a].second, &two = leaders[b].second;
        QPointF at;
        if (one.intersects(two, &at) != QLineF::BoundedIntersection || QLineF(one.p1(), two.p1()).length() < 0.5) continue;
        ADD_FAILURE() << "lines of score " << leaders[a].first << " cross at " << at.x() << "," << at.y();
      }
    // The legend's names below are over no other text, nor over the plot.
    std::vector<QGraphicsTextItem*> legendNames, others;
    for (QGraphicsItem* item : view->scene()->items())
      if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible() && !text->toPlainText().isEmpty())
        (chart->legend()->isAncestorOf(item) ? legendNames : others).push_back(text);
    EXPECT_EQ(legendNames.size(), 2u);
    for (QGraphicsTextItem* name : legendNames) {
      const QRectF box = name->sceneBoundingRect();
      EXPECT_FALSE(box.intersects(plot)) << name->toPlainText().toStdString();
      EXPECT_TRUE(chartBox.contains(box)) << name->toPlainText().toStdString();
      for (QGraphicsTextItem* other : others)
        EXPECT_FALSE(box.intersects(other->sceneBoundingRect()))
            << name->toPlainText().toStdString() << " over " << other->toPlainText().toStdString();
      for (QGraphicsSimpleTextItem* label : labels) EXPECT_FALSE(box.intersects(label->sceneBoundingRect()));
    }
    for (std::size_t a = 0; a < labels.size(); ++a)
      for (std::size_t b = a + 1; b < labels.size(); ++b) {
        const QRectF over = labels[a]->sceneBoundingRect().intersected(labels[b]->sceneBoundingRect());
        EXPECT_TRUE(over.isEmpty() || over.height() < 0.5) << labels[a]->text().toStdString() << " over " << labels[b]->text().toStdString();
      }
    const auto saved = [&] {
      if (const QByteArray shots = qgetenv("MATNAT_LAYOUT_SHOTS"); !shots.isEmpty()) {
      const QRect s = w.screen()->geometry();
      const QString stem = QStringLiteral("%1/last-scores-%2-%3x%4-at-%5")
                               .arg(QString::fromLocal8Bit(shots))
                               .arg(&c - cases)
                               .arg(s.width() * w.devicePixelRatio())
                               .arg(s.height() * w.devicePixelRatio())
                               .arg(w.devicePixelRatio());
      EXPECT_TRUE(w.grab().save(stem + QStringLiteral("-window.png")));
      EXPECT_TRUE(view->grab().save(stem + QStringLiteral("-chart.png")));
      }
    };
    saved();
    // With the chart's focus, End and Home reach its bottom and its top.
    auto* scroller = qobject_cast<QScrollArea*>(w.ChartTabs()->widget(0));
    ASSERT_NE(scroller, nullptr);
    QScrollBar* down = scroller->verticalScrollBar();
    EXPECT_EQ(down->maximum(), std::max(0, view->height() - scroller->viewport()->height()));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(down->value(), down->maximum());
    EXPECT_GE(view->mapTo(scroller->viewport(), QPoint(0, view->height())).y(), scroller->viewport()->height() - 1);
    EXPECT_LE(view->mapTo(scroller->viewport(), QPoint(0, view->height())).y(), scroller->viewport()->height() + 1);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(down->value(), 0);
    // Two pupils again: the chart fits its tab once more, without scrolling.
    w.ChoosePupils(names.mid(0, 2));
    QTest::qWait(100);
    EXPECT_EQ(view->size(), scroller->viewport()->size());
  }
}
