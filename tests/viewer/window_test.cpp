// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's window as a teacher uses it: what it opens at start, the
// filter's fields, choosing pupils for the chart, dropped files, lines that
// arrive while it is open, the report as PDF, Qt's texts in Russian.

#include <QAbstractBarSeries>
#include <QAbstractButton>
#include <QBarSet>
#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "support.h"
#include "viewer/diary_window.h"
#include "viewer/startup.h"

using namespace viewer;
using namespace viewer_test;

namespace {

QStringList LineNames(QChart* chart) {
  QStringList names;
  for (QAbstractSeries* s : chart->series())
    if (auto* line = qobject_cast<QLineSeries*>(s)) names << line->name();
  return names;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    own_ = dir_.filePath(QStringLiteral("matnat.txt"));
    class_ = dir_.filePath(QStringLiteral("class.txt"));
    Write(class_, RunLine(QStringLiteral("01.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Петя"), 10) +
                      RunLine(QStringLiteral("02.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Аня"), 30) +
                      RunLine(QStringLiteral("08.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Петя"), 20) +
                      RunLine(QStringLiteral("09.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Юра"), 39));
  }

  QTemporaryDir dir_;
  QString own_, class_;
};

}  // namespace

TEST_F(Window, WithoutTheOwnDiaryItSaysSoAndWaitsForIt) {
  DiaryWindow w(own_);
  w.show();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Дневник результатов"));
  EXPECT_EQ(w.Table().rowCount(), 0);
  EXPECT_TRUE(w.Notice()->isVisible());
  EXPECT_TRUE(w.Notice()->text().startsWith(QStringLiteral("Дневника на этом компьютере ещё нет: ") + own_))
      << w.Notice()->text().toStdString();
  EXPECT_TRUE(LineNames(w.ProgressChart()).isEmpty());

  // The drill writes its first line: the row comes without a reload.
  Write(own_, RunLine(QStringLiteral("22.12.2026"), QStringLiteral("10:00:00"), QStringLiteral("Оля"), 33));
  ASSERT_TRUE(Eventually([&] { return w.Table().rowCount() == 1; })) << w.Table().rowCount();
  EXPECT_FALSE(w.Notice()->isVisible());
  EXPECT_EQ(LineNames(w.ProgressChart()), QStringList{QStringLiteral("Оля")});
  Append(own_, RunLine(QStringLiteral("22.12.2026"), QStringLiteral("10:20:00"), QStringLiteral("Оля"), 36));
  ASSERT_TRUE(Eventually([&] {
    return w.Summary().rowCount() == 1 && w.Summary().Text(0, SummaryModel::RunsColumn) == QStringLiteral("2");
  }));
  EXPECT_EQ(w.Summary().Text(0, SummaryModel::TrendColumn), QStringLiteral("+3,0"));
}

TEST_F(Window, FilterFieldsNarrowTableSummaryAndCharts) {
  DiaryWindow w(own_, {class_});
  w.show();
  EXPECT_EQ(w.Table().rowCount(), 4);
  EXPECT_EQ(w.Summary().rowCount(), 3);
  // Until the teacher chooses, the chart shows the pupil of the latest run.
  EXPECT_EQ(LineNames(w.ProgressChart()), QStringList{QStringLiteral("Юра")});

  w.NameFilter()->setText(QStringLiteral(" пет"));
  EXPECT_EQ(w.Table().rowCount(), 2);
  EXPECT_EQ(w.Summary().rowCount(), 1);
  EXPECT_EQ(LineNames(w.ProgressChart()), QStringList{QStringLiteral("Петя")});
  w.NameFilter()->clear();

  w.FromDate()->setDate(QDate(2026, 9, 5));
  EXPECT_EQ(w.Table().rowCount(), 4) << "a date is no filter until its box is ticked";
  EXPECT_FALSE(w.FromDate()->isEnabled());
  QTest::mouseClick(w.FromEnabled(), Qt::LeftButton, {}, QPoint(5, w.FromEnabled()->height() / 2));
  EXPECT_TRUE(w.FromDate()->isEnabled());
  EXPECT_EQ(w.Table().rowCount(), 2);
  w.ToEnabled()->setChecked(true);
  w.ToDate()->setDate(QDate(2026, 9, 8));
  EXPECT_EQ(w.Table().rowCount(), 1);
  EXPECT_EQ(w.Table().Text(0, DiaryTableModel::NameColumn), QStringLiteral("Петя"));
  EXPECT_TRUE(w.ShownText().contains(QStringLiteral("с 05.09.2026, по 08.09.2026"))) << w.ShownText().toStdString();
  w.ToDate()->setDate(QDate(2026, 9, 1));
  EXPECT_EQ(w.Table().rowCount(), 0);
  EXPECT_TRUE(w.Notice()->text().contains(QStringLiteral("Под фильтр не подходит ни одна строка")));
  EXPECT_TRUE(LineNames(w.ProgressChart()).isEmpty());
}

TEST_F(Window, PupilsChosenInTheSummaryAreCharted) {
  DiaryWindow w(own_, {class_});
  w.show();
  QItemSelectionModel* selection = w.SummaryView()->selectionModel();
  // Аня, Петя, Юра: choose Петя and Юра as Ctrl+click does.
  selection->select(w.Summary().index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  selection->select(w.Summary().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(LineNames(w.ProgressChart()), (QStringList{QStringLiteral("Петя"), QStringLiteral("Юра")}));
  auto* petya = qobject_cast<QLineSeries*>(w.ProgressChart()->series()[4]);
  ASSERT_EQ(petya->count(), 2);
  EXPECT_EQ(petya->at(1).y(), 20);

  // The choice stays through a reload.
  Append(class_, RunLine(QStringLiteral("10.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Аня"), 31));
  ASSERT_TRUE(Eventually([&] { return w.Table().rowCount() == 5; })) << w.Table().rowCount();
  EXPECT_EQ(LineNames(w.ProgressChart()), (QStringList{QStringLiteral("Петя"), QStringLiteral("Юра")}));

  w.ChoosePupils({QStringLiteral("  ЮРА ")});
  EXPECT_EQ(LineNames(w.ProgressChart()), QStringList{QStringLiteral("Юра")});
  EXPECT_EQ(selection->selectedRows().size(), 1);
  EXPECT_EQ(selection->selectedRows().front().row(), 2);
}

TEST_F(Window, DroppedFilesAreOpenedOnce) {
  DiaryWindow w(own_);
  w.show();
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(class_), QUrl::fromLocalFile(class_)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &drop);
  EXPECT_EQ(w.Library().Count(), 2);
  ASSERT_TRUE(Eventually([&] { return w.Table().rowCount() == 4; }, 2000)) << w.Table().rowCount();

  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.org/diary.txt"))});
  QDragEnterEvent remote(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, {});
  remote.setAccepted(false);
  QApplication::sendEvent(&w, &remote);
  EXPECT_FALSE(remote.isAccepted()) << "only files on this computer";
}

TEST_F(Window, ReportAsPdfShowsThePupilsAndScores) {
  DiaryWindow w(own_, {class_});
  w.show();
  const QString pdf = dir_.filePath(QStringLiteral("отчёт.pdf"));
  ASSERT_TRUE(w.SavePdf(pdf));
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(text.waitForFinished(20000)) << "pdftotext (poppler-utils) runs";
  const QString out = QString::fromUtf8(text.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QStringLiteral("Дневник результатов"))) << out.toStdString();
  // Each pupil's row: name, runs, last, best, mean, trend.
  const QRegularExpression rows[] = {
      QRegularExpression(QStringLiteral("Аня\\s+1\\s+30\\s+30\\s+30,0\\s+—")),
      QRegularExpression(QStringLiteral("Петя\\s+2\\s+20\\s+20\\s+15,0\\s+\\+10,0")),
      QRegularExpression(QStringLiteral("Юра\\s+1\\s+39\\s+39\\s+39,0")),
  };
  for (const QRegularExpression& row : rows) EXPECT_TRUE(row.match(out).hasMatch()) << row.pattern().toStdString() << "\n" << out.toStdString();
}

TEST_F(Window, AFailedExportSaysWhyAndWritesNothing) {
  DiaryWindow w(own_, {class_});
  w.show();
  QString shown;
  QTimer::singleShot(0, [&shown] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  const QString path = dir_.filePath(QStringLiteral("нет такой папки/дневник.csv"));
  EXPECT_FALSE(w.ExportCsv(path));
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Не удалось записать ") + path)) << shown.toStdString();
  EXPECT_FALSE(QFile::exists(path));
}

// Qt's own buttons and dialogs speak Russian.
TEST(Translations, QtsOwnTextsAreRussian) {
  QDialogButtonBox box(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
  EXPECT_EQ(box.button(QDialogButtonBox::Open)->text(), QStringLiteral("Открыть"));
}

// The charts are built again only when what they draw changed; a score
// rewritten in place (the same number of runs, the same names) is such a
// change, and so is the band a pupil's last score falls in.
TEST_F(Window, ChartsFollowAScoreRewrittenInPlace) {
  DiaryWindow w(own_, {class_});
  w.show();
  w.ChoosePupils({QStringLiteral("Петя")});
  auto bars = [&w] {
    std::array<int, 4> counts{};
    for (QAbstractSeries* s : w.DistributionChart()->series())
      if (auto* bars = qobject_cast<QAbstractBarSeries*>(s))
        for (int b = 0; b < bars->count(); ++b) counts[std::size_t(b)] = int(bars->barSets()[b]->at(b));
    return counts;
  };
  EXPECT_EQ(bars(), (std::array<int, 4>{0, 1, 1, 1}));
  Write(class_, RunLine(QStringLiteral("01.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Петя"), 10) +
                    RunLine(QStringLiteral("02.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Аня"), 30) +
                    RunLine(QStringLiteral("08.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Петя"), 35) +
                    RunLine(QStringLiteral("09.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Юра"), 39));
  ASSERT_TRUE(Eventually([&] { return w.Summary().Text(1, SummaryModel::LastColumn) == QStringLiteral("35"); }));
  ASSERT_EQ(LineNames(w.ProgressChart()), QStringList{QStringLiteral("Петя")});
  auto* petya = qobject_cast<QLineSeries*>(w.ProgressChart()->series()[4]);
  ASSERT_EQ(petya->count(), 2);
  EXPECT_EQ(petya->at(1).y(), 35);
  EXPECT_EQ(bars(), (std::array<int, 4>{0, 0, 2, 1}));
}

// A file whose name is no UTF-8 (the bytes FF FE) is opened by its bytes,
// named on the command line and dropped as a raw text/uri-list.
TEST_F(Window, AFileNamedByRawBytesOpensFromTheCommandLineAndADrop) {
  const QByteArray native = QFile::encodeName(dir_.path()) + "/\xff\xfe.txt";
  const QByteArray rows = RunLine(QStringLiteral("03.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Лена"), 33) +
                          RunLine(QStringLiteral("04.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Лена"), 36);
  {
    std::FILE* f = std::fopen(native.constData(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(rows.constData(), 1, std::size_t(rows.size()), f), std::size_t(rows.size()));
    std::fclose(f);
  }
  auto lenasRows = [](const DiaryWindow& w) {
    int n = 0;
    for (int r = 0; r < w.Table().rowCount(); ++r) n += w.Table().Text(r, DiaryTableModel::NameColumn) == QStringLiteral("Лена");
    return n;
  };

  QByteArray program("matnat-diary"), named = QFile::encodeName(class_), raw = native;
  char* argv[] = {program.data(), named.data(), raw.data()};
  const CommandLineFiles files = FilesFromCommandLine(3, argv);
  EXPECT_EQ(files.Names, QStringList{class_});
  EXPECT_EQ(files.Native, QList<QByteArray>{native});
  const auto started = ShowViewer(files.Names, files.Native);
  EXPECT_EQ(lenasRows(*started), 2);
  EXPECT_GE(started->Table().TotalRows() - lenasRows(*started), 4) << "the class file beside it";

  DiaryWindow w(own_);
  w.show();
  QMimeData dropped;
  dropped.setData(QStringLiteral("text/uri-list"), "file://" + native.toPercentEncoding("/") + "\r\n");
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &drop);
  EXPECT_EQ(w.Library().Count(), 2);
  EXPECT_EQ(lenasRows(w), 2);
}
