// SPDX-License-Identifier: GPL-3.0-or-later
// The table over every row, its filter and sort; the pupils' summary; the
// charts' series; the CSV cells.

#include <QAreaSeries>
#include <QBrush>
#include <QBarSet>
#include <QDateTime>
#include <QChartView>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <memory>

#include "quiz/grading.h"
#include "support.h"
#include "viewer/charts.h"
#include "viewer/diary_library.h"
#include "viewer/diary_model.h"
#include "viewer/export.h"
#include "viewer/summary.h"

using namespace viewer;
using namespace viewer_test;

namespace {

// Two pupils' diaries and a shared one: names spelt differently, dates in
// several regional formats, an undated row, a torn line, an unknown grade,
// and a pending last line.
class Diaries : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = dir_.filePath(QStringLiteral("a.txt"));
    b_ = dir_.filePath(QStringLiteral("b.txt"));
    Write(a_, RunLine(QStringLiteral("03.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Аня Иванова"), 20) +
                  RunLine(QStringLiteral("01.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Боря"), 12) +
                  RunLine(QStringLiteral("2026-09-10"), QStringLiteral("11:00"), QStringLiteral(" аня иванова "), 30) +
                  QByteArray("garbage without any fields\r\n") +
                  RunLine(QStringLiteral("someday"), QStringLiteral("noon"), QStringLiteral("Вера"), 25) +
                  RunLine(QStringLiteral("20.09.26"), QStringLiteral("8:00:00"), QStringLiteral("Вера"), 36) +
                  QByteArray("22.09.2026; 1"));
    Write(b_, RunLine(QStringLiteral("9/5/26"), QStringLiteral("2:30:00 PM"), QStringLiteral("АНЯ ИВАНОВА"), 40) +
                  Line(QStringLiteral("15.09.2026"), QStringLiteral("12:00:00"), QStringLiteral("Боря"), 7,
                       QStringLiteral("Отлично")) +
                  RunLine(QStringLiteral("16.09.2026"), QStringLiteral("12:00:00"), QStringLiteral("=HYPERLINK(\"x\")"), 3));
    library_.Open(a_);
    library_.Open(b_);
    model_ = std::make_unique<DiaryTableModel>(library_);
    model_->Rebuild();
  }

  QStringList Column(int column) const {
    QStringList out;
    for (int r = 0; r < model_->rowCount(); ++r) out << model_->Text(r, column);
    return out;
  }

  QTemporaryDir dir_;
  QString a_, b_;
  DiaryLibrary library_;
  std::unique_ptr<DiaryTableModel> model_;
};

const PupilSummary* Find(const std::vector<PupilSummary>& pupils, const QString& name) {
  for (const PupilSummary& p : pupils)
    if (p.Key == NameKey(name)) return &p;
  return nullptr;
}

}  // namespace

TEST_F(Diaries, EveryLineIsARowWithItsFileAndKind) {
  EXPECT_EQ(model_->TotalRows(), 10);
  EXPECT_EQ(model_->rowCount(), 10);
  // The default order is by date; the rows with no readable date come last,
  // in their files' order.
  EXPECT_EQ(Column(DiaryTableModel::DateColumn),
            (QStringList{"01.09.2026", "03.09.2026", "9/5/26", "2026-09-10", "15.09.2026", "16.09.2026", "20.09.26",
                         "", "someday", ""}));
  const int torn = 7, undated = 8, pending = 9;
  EXPECT_EQ(model_->Kind(torn), DiaryTableModel::Unreadable);
  EXPECT_EQ(model_->Text(torn, DiaryTableModel::NameColumn), QStringLiteral("garbage without any fields"));
  EXPECT_EQ(model_->Text(torn, DiaryTableModel::GradeColumn), QStringLiteral("нечитаемая строка"));
  EXPECT_EQ(model_->Text(torn, DiaryTableModel::LineColumn), QStringLiteral("4"));
  EXPECT_EQ(model_->Text(torn, DiaryTableModel::FileColumn), a_);
  EXPECT_EQ(model_->Kind(undated), DiaryTableModel::Ordinary);
  EXPECT_TRUE(model_->NoDate(undated));
  EXPECT_EQ(model_->data(model_->index(undated, DiaryTableModel::DateColumn), Qt::ForegroundRole).value<QBrush>().color(),
            QColor(0xb0, 0x20, 0x20))
      << "an unread date is marked";
  EXPECT_FALSE(model_->NoDate(0));
  EXPECT_EQ(model_->Text(undated, DiaryTableModel::TimeColumn), QStringLiteral("noon"));
  EXPECT_EQ(model_->Kind(pending), DiaryTableModel::Pending);
  EXPECT_EQ(model_->Text(pending, DiaryTableModel::GradeColumn), QStringLiteral("строка дописывается"));
  EXPECT_EQ(model_->Text(pending, DiaryTableModel::LineColumn), QStringLiteral("7"));
  EXPECT_EQ(model_->Text(4, DiaryTableModel::GradeColumn), QStringLiteral("Отлично"));
  EXPECT_EQ(model_->Kind(4), DiaryTableModel::UnknownGrade);
  EXPECT_EQ(model_->data(model_->index(4, DiaryTableModel::GradeColumn), DiaryTableModel::KindRole).toInt(),
            int(DiaryTableModel::UnknownGrade));
  EXPECT_EQ(model_->data(model_->index(4, DiaryTableModel::GradeColumn), Qt::FontRole).value<QFont>().italic(), true);
  EXPECT_EQ(model_->Text(4, DiaryTableModel::FileColumn), b_);
  EXPECT_EQ(model_->Text(2, DiaryTableModel::TimeColumn), QStringLiteral("2:30:00 PM"));
}

TEST_F(Diaries, SortsByEveryColumnWithEmptyValuesLast) {
  const struct {
    int column;
    Qt::SortOrder order;
    int row;           // a row to look at after the sort
    int checkColumn;
    QStringList expected;  // that column's texts, top down
  } cases[] = {
      {DiaryTableModel::DateColumn, Qt::DescendingOrder, 0, DiaryTableModel::DateColumn,
       {"20.09.26", "16.09.2026", "15.09.2026", "2026-09-10", "9/5/26", "03.09.2026", "01.09.2026", "", "someday", ""}},
      {DiaryTableModel::ScoreColumn, Qt::AscendingOrder, 0, DiaryTableModel::ScoreColumn,
       {"3", "7", "12", "20", "25", "30", "36", "40", "", ""}},
      {DiaryTableModel::ScoreColumn, Qt::DescendingOrder, 0, DiaryTableModel::ScoreColumn,
       {"40", "36", "30", "25", "20", "12", "7", "3", "", ""}},
      {DiaryTableModel::NameColumn, Qt::AscendingOrder, 0, DiaryTableModel::ScoreColumn,
       // "=HYPERLINK" sorts first; the three spellings of Аня Иванова by date; unreadable rows last.
       {"3", "20", "40", "30", "12", "7", "36", "25", "", ""}},
      {DiaryTableModel::LineColumn, Qt::DescendingOrder, 0, DiaryTableModel::LineColumn,
       {"7", "6", "5", "4", "3", "3", "2", "2", "1", "1"}},
      // Ties keep the files' order, whichever way the column goes.
      {DiaryTableModel::LineColumn, Qt::DescendingOrder, 0, DiaryTableModel::FileColumn,
       {a_, a_, a_, a_, a_, b_, a_, b_, a_, b_}},
      {DiaryTableModel::FileColumn, Qt::AscendingOrder, 0, DiaryTableModel::LineColumn,
       {"1", "2", "3", "4", "5", "6", "7", "1", "2", "3"}},
  };
  for (const auto& c : cases) {
    model_->sort(c.column, c.order);
    EXPECT_EQ(Column(c.checkColumn), c.expected) << "column " << c.column << " order " << c.order;
  }
  model_->sort(DiaryTableModel::GradeColumn, Qt::AscendingOrder);
  EXPECT_EQ(model_->Text(0, DiaryTableModel::GradeColumn), QStringLiteral("Молодец, так держать!"));
}

TEST_F(Diaries, FiltersByNameAndDateRange) {
  const struct {
    QString name;
    std::optional<QDate> from, to;
    QStringList scores;  // in date order
  } cases[] = {
      {"", {}, {}, {"12", "20", "40", "30", "7", "3", "36", "", "25", ""}},
      {"  аНя  ", {}, {}, {"20", "40", "30"}},
      {"иванова", QDate(2026, 9, 5), {}, {"40", "30"}},
      {"", QDate(2026, 9, 3), QDate(2026, 9, 10), {"20", "40", "30"}},
      {"", {}, QDate(2026, 9, 1), {"12"}},
      {"", QDate(2026, 9, 20), QDate(2026, 9, 20), {"36"}},
      {"garbage", {}, {}, {""}},
      {"нет такого", {}, {}, {}},
  };
  for (const auto& c : cases) {
    model_->SetFilter(RowFilter{c.name, c.from, c.to});
    EXPECT_EQ(Column(DiaryTableModel::ScoreColumn), c.scores) << c.name.toStdString();
    EXPECT_EQ(model_->TotalRows(), 10);
  }
}

TEST_F(Diaries, SummaryCountsEachPupilsWholeRuns) {
  const std::vector<PupilSummary> pupils = Summarize(*model_);
  ASSERT_EQ(pupils.size(), 4u) << "Аня Иванова in three spellings is one pupil; the pending line is no run";
  const PupilSummary* anya = Find(pupils, QStringLiteral("аня иванова"));
  ASSERT_NE(anya, nullptr);
  // By time: 03.09 20, 05.09 40, 10.09 30.
  EXPECT_EQ(anya->Runs.size(), 3u);
  EXPECT_EQ(anya->Last, 30);
  EXPECT_EQ(anya->Best, 40);
  EXPECT_DOUBLE_EQ(anya->Mean, 30.0);
  ASSERT_TRUE(anya->Trend.has_value());
  EXPECT_DOUBLE_EQ(*anya->Trend, 0.0);
  EXPECT_EQ(anya->Name, QStringLiteral("аня иванова")) << "the spelling of the last run, trimmed";

  const PupilSummary* borya = Find(pupils, QStringLiteral("Боря"));
  ASSERT_NE(borya, nullptr);
  EXPECT_EQ(borya->Last, 7);
  EXPECT_DOUBLE_EQ(*borya->Trend, -5.0);
  EXPECT_DOUBLE_EQ(borya->Mean, 9.5);

  // Вера's undated run counts, after the dated one.
  const PupilSummary* vera = Find(pupils, QStringLiteral("Вера"));
  ASSERT_NE(vera, nullptr);
  EXPECT_EQ(vera->Last, 25);
  EXPECT_EQ(vera->Best, 36);
  EXPECT_DOUBLE_EQ(*vera->Trend, -11.0);

  const PupilSummary* single = Find(pupils, QStringLiteral("=HYPERLINK(\"x\")"));
  ASSERT_NE(single, nullptr);
  EXPECT_FALSE(single->Trend.has_value());

  SummaryModel table;
  table.SetPupils(pupils);
  int anyaRow = -1;
  for (int r = 0; r < table.rowCount(); ++r)
    if (table.Pupils()[std::size_t(r)].Key == anya->Key) anyaRow = r;
  ASSERT_GE(anyaRow, 0);
  EXPECT_EQ(table.Text(anyaRow, SummaryModel::RunsColumn), QStringLiteral("3"));
  EXPECT_EQ(table.Text(anyaRow, SummaryModel::MeanColumn), QStringLiteral("30,0"));
  EXPECT_EQ(table.Text(anyaRow, SummaryModel::TrendColumn), QStringLiteral("0,0"));

  // The filter narrows the summary too.
  model_->SetFilter(RowFilter{QString(), QDate(2026, 9, 4), {}});
  const std::vector<PupilSummary> later = Summarize(*model_);
  const PupilSummary* anyaLater = Find(later, QStringLiteral("Аня Иванова"));
  ASSERT_NE(anyaLater, nullptr);
  EXPECT_EQ(anyaLater->Runs.size(), 2u);
  EXPECT_DOUBLE_EQ(*anyaLater->Trend, -10.0);
  const PupilSummary* veraLater = Find(later, QStringLiteral("Вера"));
  ASSERT_NE(veraLater, nullptr);
  EXPECT_EQ(veraLater->Runs.size(), 1u) << "the undated run is outside a date range";
}

// Names match whatever their case, their surrounding white space and their
// inner runs of spaces or no-break spaces; an emoji stays in the name.
TEST(Names, KeysIgnoreCaseAndRunsOfWhiteSpace) {
  const struct {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } cases[] = {
      {u"Аня Иванова", u"  аня  иванова ", true},
      {u"Аня Иванова", u"Аня\u00A0Иванова", true},
      {u"Аня Иванова", u"Аня\tИванова", true},
      {u"Аня Иванова", u"АняИванова", false},
      {u"Аня 🙂", u"аня 🙂", true},
      {u"Аня 🙂", u"Аня", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NameKey(QString::fromUtf16(c.a)) == NameKey(QString::fromUtf16(c.b)), c.same)
        << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
  EXPECT_TRUE(NameKey(QStringLiteral("Аня 🙂")).contains(QStringLiteral("🙂")));
}

TEST(Summary, TrendIsFormattedWithSignAndComma) {
  const struct {
    double value;
    const char16_t* text;
  } cases[] = {{2.5, u"+2,5"}, {-1.04, u"−1,0"}, {0.0, u"0,0"}, {-0.04, u"0,0"}, {12.345, u"+12,3"}, {-40, u"−40,0"}};
  for (const auto& c : cases) EXPECT_EQ(FormatTrend(c.value), QString::fromUtf16(c.text)) << c.value;
}

// The bands are the drill's grades, by a table of this test's own: a band
// moved in grading.h moves the viewer's bands and the charts, and fails here.
TEST(Summary, GradeBandsAreTheDrillsGrades) {
  const struct {
    int low, high;
    const char16_t* label;
  } bands[] = {{0, 12, u"0–12"}, {13, 27, u"13–27"}, {28, 35, u"28–35"}, {36, 40, u"36–40"}};
  ASSERT_EQ(kGradeBands.size(), std::size(bands));
  for (std::size_t b = 0; b < std::size(bands); ++b) {
    EXPECT_EQ(kGradeBands[b].Low, bands[b].low) << b;
    EXPECT_EQ(kGradeBands[b].High, bands[b].high) << b;
    EXPECT_EQ(QString::fromUtf16(kGradeBands[b].Label), QString::fromUtf16(bands[b].label));
    for (int score = bands[b].low; score <= bands[b].high; ++score) {
      EXPECT_EQ(BandOf(score), int(b)) << score;
      EXPECT_EQ(QString::fromUtf8(quiz::GradeMessage(std::uint8_t(score))), GradeOf(score)) << score;
    }
  }
  EXPECT_EQ(BandOf(41), 3) << "a run's 41 has the top grade";
}

TEST_F(Diaries, ChartsShowTheChosenPupilsOverTheBands) {
  const std::vector<PupilSummary> pupils = Summarize(*model_);
  const PupilSummary* anya = Find(pupils, QStringLiteral("Аня Иванова"));
  const PupilSummary* vera = Find(pupils, QStringLiteral("Вера"));
  ASSERT_TRUE(anya && vera) << "Аня Иванова and Вера are pupils of the summary";
  std::unique_ptr<QChart> chart(BuildProgressChart({anya, vera}));
  const QList<QAbstractSeries*> series = chart->series();
  ASSERT_EQ(series.size(), 6);
  // The four bands first, so that they lie behind the lines.
  const double bounds[][2] = {{0, 12.5}, {12.5, 27.5}, {27.5, 35.5}, {35.5, 40}};
  for (int b = 0; b < 4; ++b) {
    auto* area = qobject_cast<QAreaSeries*>(series[b]);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->name(), QStringLiteral("Баллы ") + QString::fromUtf16(kGradeBands[std::size_t(b)].Label));
    ASSERT_TRUE(area->lowerSeries() && area->upperSeries()) << "band " << b << " has no bounds";
    ASSERT_GE(area->lowerSeries()->count(), 1) << "band " << b << "'s lower bound has no points";
    ASSERT_GE(area->upperSeries()->count(), 1) << "band " << b << "'s upper bound has no points";
    EXPECT_DOUBLE_EQ(area->lowerSeries()->at(0).y(), bounds[b][0]);
    EXPECT_DOUBLE_EQ(area->upperSeries()->at(0).y(), bounds[b][1]);
  }
  auto* anyaLine = qobject_cast<QLineSeries*>(series[4]);
  ASSERT_NE(anyaLine, nullptr);
  EXPECT_EQ(anyaLine->name(), QStringLiteral("аня иванова"));
  ASSERT_EQ(anyaLine->count(), 3);
  const QDateTime firstRun(QDate(2026, 9, 3), QTime(10, 0));
  EXPECT_EQ(qint64(anyaLine->at(0).x()), firstRun.toMSecsSinceEpoch());
  EXPECT_EQ(anyaLine->at(0).y(), 20);
  EXPECT_EQ(qint64(anyaLine->at(1).x()), QDateTime(QDate(2026, 9, 5), QTime(14, 30)).toMSecsSinceEpoch());
  EXPECT_EQ(anyaLine->at(1).y(), 40);
  EXPECT_EQ(anyaLine->at(2).y(), 30);
  auto* veraLine = qobject_cast<QLineSeries*>(series[5]);
  ASSERT_NE(veraLine, nullptr);
  ASSERT_EQ(veraLine->count(), 1) << "an undated run has no place on a time axis";
  EXPECT_EQ(veraLine->at(0).y(), 36);
  // The legend names the pupils; the bands explain themselves.
  QChartView view(chart.release());
  view.resize(800, 600);
  view.show();
  QCoreApplication::processEvents();
  QStringList legend;
  for (QLegendMarker* m : view.chart()->legend()->markers())
    if (m->isVisible()) legend << m->label();
  EXPECT_EQ(legend, (QStringList{anyaLine->name(), veraLine->name()}));
  // The bands span the chosen runs.
  auto* band = qobject_cast<QAreaSeries*>(series[0]);
  ASSERT_TRUE(band && band->lowerSeries()) << "the lowest band is no area with bounds";
  ASSERT_EQ(band->lowerSeries()->count(), 2) << "the lowest band's lower bound is no span";
  EXPECT_EQ(qint64(band->lowerSeries()->at(0).x()), firstRun.toMSecsSinceEpoch());
  EXPECT_EQ(qint64(band->lowerSeries()->at(1).x()), QDateTime(QDate(2026, 9, 20), QTime(8, 0)).toMSecsSinceEpoch());

  // Last scores: =HYPERLINK 3, Боря 7, Вера 25, Аня 30.
  const std::array<int, 4> counts = LastScoreDistribution(pupils);
  EXPECT_EQ(counts, (std::array<int, 4>{2, 1, 1, 0}));
  std::unique_ptr<QChart> bars(BuildDistributionChart(counts));
  ASSERT_EQ(bars->series().size(), 1);
  auto* stacked = qobject_cast<QStackedBarSeries*>(bars->series()[0]);
  ASSERT_NE(stacked, nullptr);
  ASSERT_EQ(stacked->count(), 4);
  for (int b = 0; b < 4; ++b)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(stacked->barSets()[b]->at(c), b == c ? counts[std::size_t(b)] : 0);
}

// Written times are local times: a run is charted at the moment its date and
// time name in the computer's zone, also on the days the clocks change.
TEST(Charts, RunsAreChartedAtTheirLocalTimeAcrossClockChanges) {
  const QByteArray savedZone = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  const QDateTime runs[] = {
      {QDate(2026, 3, 28), QTime(23, 0)}, {QDate(2026, 3, 29), QTime(1, 30)}, {QDate(2026, 3, 29), QTime(4, 0)},
      {QDate(2026, 3, 30), QTime(9, 0)},  {QDate(2026, 10, 25), QTime(1, 0)}, {QDate(2026, 10, 25), QTime(5, 0)},
      {QDate(2026, 10, 26), QTime(0, 0)},
  };
  PupilSummary pupil;
  pupil.Name = QStringLiteral("Аня");
  for (const QDateTime& when : runs) {
    const QDateTime written(when.date(), when.time(), QTimeZone::utc());
    pupil.Runs.push_back(PupilRun{20, written.toSecsSinceEpoch(), 0});
  }
  std::unique_ptr<QChart> chart(BuildProgressChart({&pupil}));
  auto* line = qobject_cast<QLineSeries*>(chart->series().value(4));
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->count(), int(std::size(runs)));
  for (int i = 0; i < line->count(); ++i)
    EXPECT_EQ(qint64(line->at(i).x()), runs[i].toMSecsSinceEpoch()) << runs[i].toString(Qt::ISODate).toStdString();
  if (savedZone.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", savedZone);
  tzset();
}

TEST_F(Diaries, CsvHoldsTheShownRowsWithHeaderAndBom) {
  model_->SetFilter(RowFilter{QStringLiteral("hyperlink"), {}, {}});
  const QByteArray csv = TableCsv(*model_);
  ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
  const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("Дата,Время,Имя,Балл,Оценка,Файл,Строка"));
  EXPECT_EQ(lines[1], QStringLiteral("16.09.2026,12:00:00,\"'=HYPERLINK(\"\"x\"\")\",3,Правильно решенных примеров мало...,") +
                          b_ + QStringLiteral(",3"));
  EXPECT_EQ(lines[2], QString());
}

// Lines appended while the teacher looks at the table go in where the sort
// puts them: no reset, so the selection, the current row and the scroll
// position stay where they were, and a sort takes them along with their rows.
TEST(Following, AppendedRowsAreInsertedAndTheViewKeepsItsPlace) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("class.txt"));
  QByteArray bytes;
  for (int i = 0; i < 60; ++i)
    bytes += RunLine(QStringLiteral("%1.09.2026").arg(1 + i / 3, 2, 10, QChar(u'0')), QStringLiteral("10:00:00"),
                     QStringLiteral("Ученик %1").arg(i % 7), i % 41);
  Write(path, bytes);
  DiaryLibrary library(nullptr, 3600 * 1000, false);
  library.Open(path);
  DiaryTableModel model(library);
  model.Rebuild();
  model.sort(DiaryTableModel::ScoreColumn, Qt::DescendingOrder);
  QTableView view;
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.resize(600, 300);
  view.show();
  view.selectRow(30);
  view.setCurrentIndex(model.index(30, 0));
  view.verticalScrollBar()->setValue(20);
  const QString chosen = model.Text(30, DiaryTableModel::LineColumn);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy touched(&model, &DiaryTableModel::PupilsTouched);

  // One score above all (goes first), one below (goes last).
  Append(path, RunLine(QStringLiteral("30.09.2026"), QStringLiteral("11:00:00"), QStringLiteral("Ученик 1"), 41) +
                   RunLine(QStringLiteral("30.09.2026"), QStringLiteral("11:05:00"), QStringLiteral("Новенький"), 0));
  library.RefreshAll();
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(inserted.count(), 2);
  ASSERT_EQ(model.rowCount(), 62);
  EXPECT_EQ(model.Text(0, DiaryTableModel::ScoreColumn), QStringLiteral("41"));
  EXPECT_EQ(model.Text(61, DiaryTableModel::NameColumn), QStringLiteral("Новенький"));
  ASSERT_EQ(touched.count(), 1);
  QStringList keys = touched.front().front().toStringList();
  keys.sort();
  EXPECT_EQ(keys, (QStringList{NameKey(QStringLiteral("Новенький")), NameKey(QStringLiteral("Ученик 1"))}));
  const QModelIndexList selected = view.selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(model.Text(selected.front().row(), DiaryTableModel::LineColumn), chosen) << "the same line stays selected";
  EXPECT_EQ(model.Text(view.currentIndex().row(), DiaryTableModel::LineColumn), chosen);
  EXPECT_EQ(view.verticalScrollBar()->value(), 20);

  // A sort takes the selection along to the row's new place.
  model.sort(DiaryTableModel::LineColumn, Qt::AscendingOrder);
  ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(model.Text(view.selectionModel()->selectedRows().front().row(), DiaryTableModel::LineColumn), chosen);
  EXPECT_EQ(model.Text(view.currentIndex().row(), DiaryTableModel::LineColumn), chosen);
}

// The summary takes an append's pupils in place: their figures change, a new
// pupil comes in, the others stay, and it says which pupils changed.
TEST(Following, TheSummaryChangesForThePupilsAnAppendTouched) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("class.txt"));
  Write(path, RunLine(QStringLiteral("01.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Аня"), 20) +
                  RunLine(QStringLiteral("02.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Боря"), 30));
  DiaryLibrary library(nullptr, 3600 * 1000, false);
  library.Open(path);
  DiaryTableModel model(library);
  model.Rebuild();
  SummaryModel summary;
  summary.SetPupils(Summarize(model));
  QObject::connect(&model, &DiaryTableModel::PupilsTouched, &summary,
                   [&](const QStringList& keys) { summary.UpdatePupils(Summarize(model, keys), keys); });
  QSignalSpy resets(&summary, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&summary, &SummaryModel::PupilsChanged);
  const std::vector<PupilSummary> before = summary.Pupils();

  Append(path, RunLine(QStringLiteral("03.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("аня"), 36) +
                   RunLine(QStringLiteral("03.09.2026"), QStringLiteral("11:00:00"), QStringLiteral("Вера"), 13));
  library.RefreshAll();
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  QStringList keys = changed.front().front().toStringList();
  keys.sort();
  EXPECT_EQ(keys, (QStringList{NameKey(QStringLiteral("Аня")), NameKey(QStringLiteral("Вера"))}));
  ASSERT_EQ(summary.rowCount(), 3);
  EXPECT_EQ(summary.Text(0, SummaryModel::RunsColumn), QStringLiteral("2"));
  EXPECT_EQ(summary.Text(0, SummaryModel::LastColumn), QStringLiteral("36"));
  EXPECT_EQ(summary.Text(1, SummaryModel::NameColumn), QStringLiteral("Боря"));
  EXPECT_EQ(summary.Pupils()[1].Runs.size(), before[1].Runs.size());
  EXPECT_EQ(summary.Text(2, SummaryModel::NameColumn), QStringLiteral("Вера"));
  // Under a filter (the window sums up what it shows), only the rows it lets
  // through come into the table and the summary.
  model.SetFilter(RowFilter{QStringLiteral("аня"), {}, {}});
  summary.SetPupils(Summarize(model));
  ASSERT_EQ(model.rowCount(), 2);
  Append(path, RunLine(QStringLiteral("04.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Гоша"), 10) +
                   RunLine(QStringLiteral("04.09.2026"), QStringLiteral("10:30:00"), QStringLiteral("Аня"), 25));
  library.RefreshAll();
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.TotalRows(), 6);

  // And the whole again gives the same.
  const std::vector<PupilSummary> fresh = Summarize(model);
  ASSERT_EQ(fresh.size(), 1u);
  ASSERT_EQ(summary.Pupils().size(), 1u);
  EXPECT_EQ(summary.Pupils()[0].Runs.size(), 3u);
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_EQ(fresh[i].Key, summary.Pupils()[i].Key);
    EXPECT_EQ(fresh[i].Runs.size(), summary.Pupils()[i].Runs.size());
    EXPECT_EQ(fresh[i].Last, summary.Pupils()[i].Last);
  }
}

// A line of tens of thousands of runs is drawn by the points the plot can
// show: per span of time its first, lowest, highest and last, so its ends
// and its single highs and lows stay; a line of a few thousand keeps all.
TEST(Charts, AVeryLongLineKeepsItsEndsHighsAndLows) {
  const QDateTime start(QDate(2026, 9, 1), QTime(8, 0), QTimeZone::utc());
  struct Case {
    int runs;
    bool thinned;
  };
  for (const Case c : {Case{4096, false}, Case{60000, true}}) {
    PupilSummary pupil;
    pupil.Name = QStringLiteral("Аня");
    for (int i = 0; i < c.runs; ++i) {
      const int score = i == c.runs / 3 ? 40 : i == c.runs / 2 ? 0 : 20 + i % 3;
      pupil.Runs.push_back(PupilRun{score, start.toSecsSinceEpoch() + std::int64_t(i) * 600, 0});
    }
    std::unique_ptr<QChart> chart(BuildProgressChart({&pupil}));
    auto* line = qobject_cast<QLineSeries*>(chart->series().value(4));
    ASSERT_NE(line, nullptr);
    const QList<QPointF> points = line->points();
    if (!c.thinned) {
      EXPECT_EQ(points.size(), c.runs);
      continue;
    }
    EXPECT_LE(points.size(), 4096);
    EXPECT_EQ(points.front().x(), double(ChartTime(pupil.Runs.front().When.value())));
    EXPECT_EQ(points.back().x(), double(ChartTime(pupil.Runs.back().When.value())));
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
    auto has = [&points](double y) { return std::any_of(points.begin(), points.end(), [y](QPointF p) { return p.y() == y; }); };
    EXPECT_TRUE(has(40)) << "the single high";
    EXPECT_TRUE(has(0)) << "the single low";
    EXPECT_TRUE(has(20) && has(22));
  }
}

namespace {
// The summary of every row against the one read from the pupils' own rows:
// each pupil's figures and every run, in order.
void ExpectSameSummaries(const std::vector<PupilSummary>& whole, const std::vector<PupilSummary>& byRows) {
  ASSERT_EQ(whole.size(), byRows.size());
  for (std::size_t p = 0; p < whole.size(); ++p) {
    SCOPED_TRACE(whole[p].Key.toStdString());
    EXPECT_EQ(whole[p].Key, byRows[p].Key);
    EXPECT_EQ(whole[p].Name, byRows[p].Name);
    EXPECT_EQ(whole[p].Last, byRows[p].Last);
    EXPECT_EQ(whole[p].Best, byRows[p].Best);
    EXPECT_EQ(whole[p].Mean, byRows[p].Mean);
    EXPECT_EQ(whole[p].Trend, byRows[p].Trend);
    ASSERT_EQ(whole[p].Runs.size(), byRows[p].Runs.size());
    for (std::size_t r = 0; r < whole[p].Runs.size(); ++r) {
      ASSERT_EQ(whole[p].Runs[r].When, byRows[p].Runs[r].When) << r;
      ASSERT_EQ(whole[p].Runs[r].Score, byRows[p].Runs[r].Score) << r;
      ASSERT_EQ(whole[p].Runs[r].Row, byRows[p].Runs[r].Row) << r;
    }
  }
}
}  // namespace

// Appended rows are sorted among themselves and merged into the table's
// order: after each append the rows stand exactly where a whole sort of
// every row puts them, by every column in both orders, with a filter and
// without, whatever the append brings: a batch spread over the whole sort,
// a line tying rows already there, a pupil and a grade first met (whose
// places among the others' change), an unreadable line and an undated run,
// a pending line and its end, lines in the second file with the first's
// times. No append resets the table, the selected line stays selected, and
// the summary taken from the appends is the whole table summed up.
TEST(Following, AppendedRowsStandWhereAWholeSortPutsThem) {
  const QString names[] = {QStringLiteral("Аня"), QStringLiteral("Боря"), QStringLiteral("Вера"), QStringLiteral("Гоша")};
  auto day = [](int i) { return QDate(2026, 9, 1).addDays(i % 40).toString(QStringLiteral("dd.MM.yyyy")); };
  auto hour = [](int i) { return QStringLiteral("%1:00:00").arg(8 + i % 5); };
  QByteArray batch;
  for (int i = 0; i < 600; ++i) batch += RunLine(day(i * 7), hour(i), names[(i * 5) % 4], (i * 17) % 42);
  const QByteArray torn = RunLine(day(3), hour(3), QStringLiteral("Вера"), 12);
  const struct {
    const char* what;
    bool second;
    QByteArray bytes;
  } appends[] = {
      {"a batch spread over the sort", false, batch},
      {"a line tying one there", false, RunLine(day(5), hour(5), names[1], (5 * 11) % 41)},
      {"a pupil and a grade first met", false,
       Line(day(9), hour(1), QStringLiteral("Бэла"), 30, QStringLiteral("Отлично")) +
           RunLine(day(9), hour(2), QStringLiteral("Аню"), 7)},
      {"an unreadable line and an undated run", true,
       QByteArray("not a diary line\r\n") + RunLine(QStringLiteral("someday"), QStringLiteral("noon"), names[2], 25)},
      {"a pending line", false, torn.left(25)},
      {"its end", false, torn.mid(25)},
      {"the first file's times in the second", true, RunLine(day(5), hour(5), names[1], 20) + RunLine(day(0), hour(0), names[0], 41)},
  };
  for (int column = 0; column < DiaryTableModel::ColumnCount; ++column)
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
      for (const QString& name : {QString(), QStringLiteral("а")}) {
        SCOPED_TRACE(testing::Message() << "column " << column << (order == Qt::DescendingOrder ? " descending" : "")
                                        << " filter «" << name.toStdString() << "»");
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.txt")), b = dir.filePath(QStringLiteral("b.txt"));
        QByteArray bytes;
        for (int i = 0; i < 100; ++i) bytes += RunLine(day(i), hour(i), names[(i * 3 + i / 7) % 4], (i * 11) % 41);
        Write(a, bytes);
        Write(b, RunLine(day(2), hour(2), names[3], 33) + RunLine(day(50), hour(1), names[0], 3));
        DiaryLibrary library(nullptr, 3600 * 1000, false);
        library.Open(a);
        library.Open(b);
        DiaryTableModel model(library);
        model.Rebuild();
        model.sort(column, order);
        model.SetFilter(RowFilter{name, {}, {}});
        SummaryModel summary;
        summary.SetPupils(Summarize(model));
        QObject::connect(&model, &DiaryTableModel::PupilsTouched, &summary,
                         [&](const QStringList& keys) { summary.TakeAppended(model, keys); });
        QTableView view;
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.selectRow(10);
        view.setCurrentIndex(model.index(10, 0));
        auto where = [&model](int row) { return model.FilePath(row) + u':' + model.Text(row, DiaryTableModel::LineColumn); };
        const QString chosen = where(10);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        for (const auto& append : appends) {
          SCOPED_TRACE(append.what);
          Append(append.second ? b : a, append.bytes);
          library.RefreshAll();
          DiaryTableModel whole(library);
          whole.Rebuild();
          whole.sort(column, order);
          whole.SetFilter(RowFilter{name, {}, {}});
          ASSERT_EQ(model.rowCount(), whole.rowCount());
          for (int r = 0; r < whole.rowCount(); ++r)
            ASSERT_EQ(model.FilePath(r) + u':' + model.Text(r, DiaryTableModel::LineColumn),
                      whole.FilePath(r) + u':' + whole.Text(r, DiaryTableModel::LineColumn))
                << "row " << r;
          ExpectSameSummaries(Summarize(model), summary.Pupils());
          ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
          EXPECT_EQ(where(view.selectionModel()->selectedRows().front().row()), chosen);
          EXPECT_EQ(where(view.currentIndex().row()), chosen);
        }
        EXPECT_EQ(resets.count(), 0);
      }
}

// A large table is looked over in parts (on threads) for whether it is in
// the sort's order already: a diary in time order but for one pair of lines
// swapped, where a part ends and the next begins, or at the very start or
// end, still gets sorted, so that the rows stand in time order.
TEST(Sorting, ALargeTableOutOfOrderOnlyWherePartsMeetIsSorted) {
  constexpr int kRows = 200000;
  std::vector<QByteArray> inOrder;
  inOrder.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    const int day = i / 8000, second = i % 8000 * 10;
    inOrder.push_back(RunLine(QDate(2026, 9, 1).addDays(day).toString(QStringLiteral("dd.MM.yyyy")),
                              QStringLiteral("%1:%2:%3").arg(second / 3600).arg(second / 60 % 60).arg(second % 60),
                              QStringLiteral("Аня"), i % 41));
  }
  for (const int swapped : {0, kRows / 4 - 1, kRows / 2 - 1, kRows * 3 / 4 - 1, kRows - 2}) {
    SCOPED_TRACE(testing::Message() << "lines " << swapped + 1 << " and " << swapped + 2 << " swapped");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("school.txt"));
    std::vector<QByteArray> lines = inOrder;
    std::swap(lines[std::size_t(swapped)], lines[std::size_t(swapped) + 1]);
    QByteArray bytes;
    for (const QByteArray& l : lines) bytes += l;
    Write(path, bytes);
    DiaryLibrary library(nullptr, 3600 * 1000, false);
    library.Open(path);
    ASSERT_TRUE(ReadWhole(library));
    DiaryTableModel model(library);
    model.Rebuild();
    ASSERT_EQ(model.rowCount(), kRows);
    for (int r = 1; r < kRows; ++r) ASSERT_LT(*model.When(r - 1), *model.When(r)) << "row " << r;
    EXPECT_EQ(model.Text(swapped, DiaryTableModel::LineColumn), QString::number(swapped + 2));
  }
}

// A large class is summed up in parts on threads: the same figures as the
// rows read one by one (the path an append's pupils take), each pupil's runs
// in time order with ties in the files' order, sorted by score too, where
// the rows come in another order than time.
TEST(Summary, ALargeClassSummedUpInPartsIsTheSameAsRowByRow) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("school.txt"));
  const QString names[] = {QStringLiteral("Аня"), QStringLiteral("Боря"), QStringLiteral("Вера"), QStringLiteral("Гоша"),
                           QStringLiteral("Дима")};
  QByteArray bytes;
  for (int i = 0; i < 120000; ++i) {
    // Two runs a minute, some of them in the same second.
    const QDateTime when = QDateTime(QDate(2026, 9, 1), QTime(8, 0)).addSecs(i / 2 * 30);
    bytes += RunLine(when.toString(QStringLiteral("dd.MM.yyyy")), when.toString(QStringLiteral("H:mm:ss")),
                     names[(i * 7 + i / 5) % 5], (i * 13) % 42);
  }
  Write(path, bytes);
  DiaryLibrary library(nullptr, 3600 * 1000, false);
  library.Open(path);
  DiaryTableModel model(library);
  model.Rebuild();
  ASSERT_EQ(model.rowCount(), 120000);
  QStringList keys;
  for (const QString& n : names) keys << NameKey(n);
  for (const int column : {int(DiaryTableModel::DateColumn), int(DiaryTableModel::ScoreColumn)}) {
    model.sort(column, Qt::AscendingOrder);
    const std::vector<PupilSummary> whole = Summarize(model), byRows = Summarize(model, keys);
    ASSERT_EQ(whole.size(), 5u);
    ExpectSameSummaries(whole, byRows);
  }
}

// A last line without its line break shows as pending; when the rest of it
// comes, that row goes and the whole line comes in its place, with a filter
// and without one.
TEST(Following, APendingLineIsReplacedByTheWholeLineWhenItEnds) {
  for (const QString& filter : {QString(), QStringLiteral("аня")}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("class.txt"));
    const QByteArray last = RunLine(QStringLiteral("02.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Аня"), 30);
    Write(path, RunLine(QStringLiteral("01.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Аня"), 20) +
                    last.left(last.size() - 12));
    DiaryLibrary library(nullptr, 3600 * 1000, false);
    library.Open(path);
    DiaryTableModel model(library);
    model.Rebuild();
    model.SetFilter(RowFilter{filter, {}, {}});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.IsPending(1));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved), inserted(&model, &QAbstractItemModel::rowsInserted);
    Append(path, last.right(12));
    library.RefreshAll();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(model.rowCount(), 2) << filter.toStdString();
    EXPECT_FALSE(model.IsPending(0));
    EXPECT_FALSE(model.IsPending(1));
    EXPECT_EQ(model.Text(1, DiaryTableModel::ScoreColumn), QStringLiteral("30"));
  }
}

// A pending line that has settled counts as a run; when its line end comes,
// the run it gave goes and the whole line's comes, so the summary the
// appends keep holds each run once, as the whole table summed up does.
TEST(Following, ASettledPendingLineIsCountedOnceWhenItEnds) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("class.txt"));
  const QByteArray last = RunLine(QStringLiteral("02.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Аня"), 30);
  Write(path, RunLine(QStringLiteral("01.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Аня"), 20) +
                  last.left(last.size() - 2));
  DiaryLibrary library(nullptr, 3600 * 1000, false, 1);
  library.Open(path);
  QTest::qWait(100);
  ASSERT_TRUE(library.Source(0).PendingSettled());
  DiaryTableModel model(library);
  model.Rebuild();
  model.sort(DiaryTableModel::ScoreColumn, Qt::DescendingOrder);
  SummaryModel summary;
  summary.SetPupils(Summarize(model));
  ASSERT_EQ(summary.Pupils().size(), 1u);
  ASSERT_EQ(summary.Pupils().front().Runs.size(), 2u);
  QObject::connect(&model, &DiaryTableModel::PupilsTouched, &summary,
                   [&](const QStringList& keys) { summary.TakeAppended(model, keys); });
  Append(path, last.right(2) + RunLine(QStringLiteral("03.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Аня"), 35));
  library.RefreshAll();
  ASSERT_EQ(model.rowCount(), 3);
  ExpectSameSummaries(Summarize(model), summary.Pupils());
  EXPECT_EQ(summary.Pupils().front().Runs.size(), 3u);
}

// An append's pupils are summed up from their own rows: the same runs (with
// their rows), names and figures as the whole table summed up, whatever the
// sort and the filter, through appends that sort after the rows, before
// them, bring a new pupil, an unreadable line, an undated run, a pending
// last line and its end; each pupil's rows first asked for before the
// appends or only after them.
TEST(Following, AnAppendsPupilsSummedUpFromTheirOwnRowsAreAsTheWholeTable) {
  const QStringList names{QStringLiteral("Аня"), QStringLiteral("Боря"), QStringLiteral("Вера"), QStringLiteral("Гоша"),
                          QStringLiteral("Новенький")};
  const struct {
    const char* what;
    int column;
    RowFilter filter;
    bool askedBefore;
  } cases[] = {
      {"by date", DiaryTableModel::DateColumn, {}, true},
      {"by date, asked only after the appends", DiaryTableModel::DateColumn, {}, false},
      {"by score, descending", DiaryTableModel::ScoreColumn, {}, true},
      {"a name filter", DiaryTableModel::DateColumn, {QStringLiteral("Я"), {}, {}}, true},
      {"a date range", DiaryTableModel::NameColumn, {{}, QDate(2026, 9, 5), QDate(2026, 10, 1)}, true},
  };
  const QByteArray torn = RunLine(QStringLiteral("03.10.2026"), QStringLiteral("10:00:00"), QStringLiteral("Аня"), 38);
  const QByteArray appends[] = {
      RunLine(QStringLiteral("01.10.2026"), QStringLiteral("10:00:00"), QStringLiteral("Аня"), 33),
      RunLine(QStringLiteral("02.09.2026"), QStringLiteral("7:00:00"), QStringLiteral("Боря"), 5),
      RunLine(QStringLiteral("01.10.2026"), QStringLiteral("10:00:00"), QStringLiteral("Новенький"), 20) +
          RunLine(QStringLiteral("01.10.2026"), QStringLiteral("10:00:00"), QStringLiteral("аня"), 11),
      QByteArray("not a diary line\r\n") +
          RunLine(QStringLiteral("someday"), QStringLiteral("noon"), QStringLiteral("Вера"), 25),
      torn.left(20),
      torn.mid(20),
      RunLine(QStringLiteral("10.09.2026"), QStringLiteral("10:00:00"), QStringLiteral("Гоша"), 40),
  };
  QStringList keys;
  for (const QString& n : names) keys << NameKey(n);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("class.txt"));
    QByteArray bytes;
    for (int i = 0; i < 120; ++i)
      bytes += RunLine(QDate(2026, 9, 1).addDays(i / 4).toString(QStringLiteral("dd.MM.yyyy")),
                       QStringLiteral("%1:00:00").arg(8 + i % 4), names[(i * 3 + i / 7) % 4], (i * 11) % 41);
    Write(path, bytes);
    DiaryLibrary library(nullptr, 3600 * 1000, false);
    library.Open(path);
    DiaryTableModel model(library);
    model.Rebuild();
    model.sort(c.column, c.column == DiaryTableModel::ScoreColumn ? Qt::DescendingOrder : Qt::AscendingOrder);
    model.SetFilter(c.filter);
    auto expectSame = [&](int step) {
      SCOPED_TRACE(step);
      ExpectSameSummaries(Summarize(model), Summarize(model, keys));
    };
    if (c.askedBefore) expectSame(-1);
    int step = 0;
    for (const QByteArray& a : appends) {
      Append(path, a);
      library.RefreshAll();
      if (c.askedBefore || step + 1 == int(std::size(appends))) expectSame(step);
      ++step;
    }
    EXPECT_EQ(model.TotalRows(), 120 + 8);
  }
}
