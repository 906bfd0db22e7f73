// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's window as a teacher uses it: what it opens at start, the
// filter's fields, choosing pupils for the chart, dropped files, lines that
// arrive while it is open, the report as PDF, Qt's texts in Russian.

#include <QAbstractBarSeries>
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QBarSet>
#include <QApplication>
#include <QChart>
#include <QCalendarWidget>
#include <QChartView>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <array>
#include <functional>
#include <optional>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "support.h"
#include "viewer/diary_window.h"
#include "viewer/export.h"
#include "viewer/startup.h"

using namespace viewer;
using namespace viewer_test;

namespace {

// Names come back in the order the chart holds its series. Series of other types are passed over,
// so the result can be shorter than the chart's own list: the tests below find the first pupil's
// line at index 4 while its name stands first here.
QStringList LineNames(QChart* chart) {
  QStringList names;
  for (QAbstractSeries* s : chart->series())
    if (auto* line = qobject_cast<QLineSeries*>(s)) names << line->name();
  return names;
}

// A file that cannot be opened gives an empty array, the same as an empty file. The callers
// compare with text that is not empty, so a missing file fails their check.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text of the message box that the call about to block shows; the box
// is closed.
class MessageBoxText {
 public:
  // Looked for at every pass of the event loop, which work done in parts
  // runs before the box comes.
  MessageBoxText() {
    QObject::connect(&look_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        look_.stop();
        text_ = box->text();
        box->accept();
      }
    });
    look_.start(0);
  }
  const QString& Text() const { return text_; }

 private:
  QTimer look_;
  // Empty until the timer has found a box, so read it after the blocking call, not before.
  QString text_;
};

// Widgets are compared through this string so that a failed check prints which control had the
// focus. Two widgets of one class with the same accessible name would compare equal, so the
// controls of a focus chain need different names.
QString Describe(const QWidget* w) {
  if (!w) return QStringLiteral("nothing");
  return QString::fromLatin1(w->metaObject()->className()) + u' ' + w->accessibleName();
}

// The text must match exactly, with its '&' and '…', because it is compared as the action stores
// it. The search goes through all descendants, menus' actions included, and the first match wins.
QAction* ActionNamed(const QWidget& w, const QString& text) {
  for (QAction* a : w.findChildren<QAction*>())
    if (a->text() == text) return a;
  ADD_FAILURE() << "no action " << text.toStdString();
  return nullptr;
}

// A class of 300 pupils, one run each over September: its report has
// several pages.
QByteArray ClassOf300() {
  QByteArray lines;
  for (int i = 0; i < 300; ++i)
    lines += RunLine(QStringLiteral("%1.09.2026").arg(1 + i % 28, 2, 10, QChar(u'0')), QStringLiteral("9:00:00"),
                     QStringLiteral("Ученик %1").arg(i, 3, 10, QChar(u'0')), i % 41);
  return lines;
}

// Page 0 means the whole document; another number is passed as both first and last page. The
// layout option keeps a table row's cells on one text line, which the row patterns below rely on,
// and the final "-" sends the text to standard output.
QString PdfText(const QString& pdf, int page = 0) {
  QProcess text;
  QStringList args{QStringLiteral("-layout")};
  if (page) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
  text.start(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
  // False both when the program cannot be started and when it takes over 20 seconds. The failure
  // is recorded here and the caller goes on with whatever output there is.
  if (!text.waitForFinished(20000)) ADD_FAILURE() << "pdftotext (poppler-utils) runs";
  return QString::fromUtf8(text.readAllStandardOutput());
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    own_ = dir_.filePath(QStringLiteral("matnat.txt"));
    class_ = dir_.filePath(QStringLiteral("class.txt"));
    // Four runs of three pupils, in date order. Many expected values below come from them: Петя
    // has 10 then 20, so a mean of 15,0 and a trend of +10,0; the last scores are Аня 30, Петя 20,
    // Юра 39; Юра has the latest run.
    Write(class_, RunLine(QStringLiteral("01.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Петя"), 10) +
                      RunLine(QStringLiteral("02.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Аня"), 30) +
                      RunLine(QStringLiteral("08.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Петя"), 20) +
                      RunLine(QStringLiteral("09.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Юра"), 39));
  }

  // Shows `w` at the front with its «с» date box on, set to `date`; null
  // when the window never became active.
  static QDateEdit* ShownFromDate(DiaryWindow& w, QDate date) {
    w.show();
    QApplication::setActiveWindow(&w);
    if (!QTest::qWaitForWindowActive(&w)) return nullptr;
    w.FromEnabled()->setChecked(true);
    w.FromDate()->setDate(date);
    return w.FromDate();
  }

  QTemporaryDir dir_;
  // `own_` is just a path after SetUp: nothing is written there, so a window starts without its
  // own diary unless the test creates it. `class_` exists from the start.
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
  // The file is noticed through the event loop, so the test has to let it run until the row is
  // there; checking straight after the write would be too early.
  ASSERT_TRUE(Eventually([&] { return w.Table().rowCount() == 1; })) << w.Table().rowCount();
  EXPECT_FALSE(w.Notice()->isVisible());
  EXPECT_EQ(LineNames(w.ProgressChart()), QStringList{QStringLiteral("Оля")});
  Append(own_, RunLine(QStringLiteral("22.12.2026"), QStringLiteral("10:20:00"), QStringLiteral("Оля"), 36));
  // Waits for the run count and not for the table alone, so that the trend below is read from a
  // summary that has taken in the second run.
  ASSERT_TRUE(Eventually([&] {
    return w.Summary().rowCount() == 1 && w.Summary().Text(0, SummaryModel::RunsColumn) == QStringLiteral("2");
  }));
  // From 33 to 36 is +3,0, with a sign and a decimal comma.
  EXPECT_EQ(w.Summary().Text(0, SummaryModel::TrendColumn), QStringLiteral("+3,0"));
}

TEST_F(Window, FilterFieldsNarrowTableSummaryAndCharts) {
  DiaryWindow w(own_, {class_});
  w.show();
  EXPECT_EQ(w.Table().rowCount(), 4);
  EXPECT_EQ(w.Summary().rowCount(), 3);
  // Until the teacher chooses, the chart shows the pupil of the latest run.
  EXPECT_EQ(LineNames(w.ProgressChart()), QStringList{QStringLiteral("Юра")});

  // The leading space and the small letter are deliberate: the filter has to match «Петя» by part
  // of the name, whatever the case and the space around what was typed.
  w.NameFilter()->setText(QStringLiteral(" пет"));
  EXPECT_EQ(w.Table().rowCount(), 2);
  EXPECT_EQ(w.Summary().rowCount(), 1);
  EXPECT_EQ(LineNames(w.ProgressChart()), QStringList{QStringLiteral("Петя")});
  w.NameFilter()->clear();

  w.FromDate()->setDate(QDate(2026, 9, 5));
  EXPECT_EQ(w.Table().rowCount(), 4) << "a date is no filter until its box is ticked";
  EXPECT_FALSE(w.FromDate()->isEnabled());
  // A checkbox reacts to clicks on its indicator and label, not on its full width. Five pixels
  // from the left edge at half height hits the indicator, while the middle of a wide box might
  // miss.
  QTest::mouseClick(w.FromEnabled(), Qt::LeftButton, {}, QPoint(5, w.FromEnabled()->height() / 2));
  EXPECT_TRUE(w.FromDate()->isEnabled());
  // From 05.09 on, the runs of 08.09 and 09.09 remain.
  EXPECT_EQ(w.Table().rowCount(), 2);
  w.ToEnabled()->setChecked(true);
  // The end date counts as part of the period: the run of 08.09 stays and the one of 09.09 goes.
  w.ToDate()->setDate(QDate(2026, 9, 8));
  EXPECT_EQ(w.Table().rowCount(), 1);
  EXPECT_EQ(w.Table().Text(0, DiaryTableModel::NameColumn), QStringLiteral("Петя"));
  EXPECT_EQ(w.PeriodText(), QStringLiteral("Даты: с 05.09.2026 по 08.09.2026."));
  // An end before the start (05.09 to 01.09) is an empty period: no rows, a notice that says so
  // and no lines in the chart, though the files do hold data.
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
  // The four bands come first, then a line for each pupil chosen.
  ASSERT_GE(w.ProgressChart()->series().size(), 5);
  auto* petya = qobject_cast<QLineSeries*>(w.ProgressChart()->series()[4]);
  ASSERT_NE(petya, nullptr) << "the first pupil's series is no line";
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
  // The same file twice in one drop, to see that it is opened once. The count of 2 below is the
  // own diary, listed though its file does not exist, and this one.
  files.setUrls({QUrl::fromLocalFile(class_), QUrl::fromLocalFile(class_)});
  // The events are made by hand and sent straight to the window, so no real drag is needed. They
  // point to the mime data, which has to outlive them.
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
  // The flag is cleared first so that a set flag afterwards can only come from the window's
  // handling of the event.
  remote.setAccepted(false);
  QApplication::sendEvent(&w, &remote);
  EXPECT_FALSE(remote.isAccepted()) << "only files on this computer";
}

TEST_F(Window, ReportAsPdfShowsThePupilsAndScores) {
  DiaryWindow w(own_, {class_});
  w.show();
  // A file name with Cyrillic letters, so the path's encoding is put to use as well.
  const QString pdf = dir_.filePath(QStringLiteral("отчёт.pdf"));
  ASSERT_TRUE(w.SavePdf(pdf));
  const QString out = PdfText(pdf);
  EXPECT_TRUE(out.contains(QStringLiteral("Дневник результатов"))) << out.toStdString();
  // No date filter is set, so the period is that of the data: its first day to its last.
  EXPECT_TRUE(out.contains(QStringLiteral("Даты: с 01.09.2026 по 09.09.2026."))) << out.toStdString();
  // Beside each chart its numbers in words.
  for (const QString& words : {QStringLiteral("Юра: попыток 1, последний балл 39"),
                               QStringLiteral("учеников по баллам последней попытки: 0–12 — 0, 13–27 — 1,")})
    EXPECT_TRUE(out.simplified().contains(words)) << words.toStdString() << "\n" << out.toStdString();
  // Each pupil's row: name, runs, last, best, mean, trend.
  const QRegularExpression rows[] = {
      QRegularExpression(QStringLiteral("Аня\\s+1\\s+30\\s+30\\s+30,0\\s+—")),
      QRegularExpression(QStringLiteral("Петя\\s+2\\s+20\\s+20\\s+15,0\\s+\\+10,0")),
      QRegularExpression(QStringLiteral("Юра\\s+1\\s+39\\s+39\\s+39,0")),
  };
  // Matched against the text as laid out, where cells are parted by runs of spaces. A trend needs
  // two runs: Петя has +10,0 from 10 to 20, while Аня, with one run, has a dash.
  for (const QRegularExpression& row : rows) EXPECT_TRUE(row.match(out).hasMatch()) << row.pattern().toStdString() << "\n" << out.toStdString();
}

TEST_F(Window, AFailedExportSaysWhyAndWritesNothing) {
  DiaryWindow w(own_, {class_});
  w.show();
  // Has to stand before the export, which does not return until its error box is closed.
  const MessageBoxText box;
  // The folder in this path does not exist, so the file cannot be created, whatever rights the
  // test runs with.
  const QString path = dir_.filePath(QStringLiteral("нет такой папки/дневник.csv"));
  EXPECT_FALSE(w.ExportCsv(path));
  EXPECT_TRUE(box.Text().startsWith(QStringLiteral("Не удалось записать ") + path)) << box.Text().toStdString();
  EXPECT_FALSE(QFile::exists(path));
}

// A machine with no printer: «Печать…» (Ctrl+P) tells the teacher so in a
// message box, where Qt's print dialog would show nothing on Windows.
TEST_F(Window, PrintWithNoPrinterSaysSo) {
  if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "this machine has a printer";
  DiaryWindow w(own_, {class_});
  w.show();
  QAction* print = ActionNamed(w, QStringLiteral("&Печать…"));
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->shortcut(), QKeySequence(QKeySequence::Print));
  // Whatever modal window comes is named and closed, so that a print
  // dialog in the box's place fails the test rather than hangs it.
  QString shown = QStringLiteral("nothing");
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) shown = box->windowTitle() + u'|' + box->text();
    else if (modal) shown = Describe(modal);
    if (modal) modal->close();
  });
  print->trigger();
  EXPECT_EQ(shown.toStdString(),
            "Печать отчёта|Принтер не найден: в системе не установлен ни один принтер.\n"
            "Установите принтер или сохраните отчёт в PDF (Файл → Сохранить отчёт в PDF…) "
            "и напечатайте его на другом компьютере.");
}

// A large table goes to CSV in parts: the window answers between them (a
// timer set before runs before the export ends), with a progress bar over
// the rows; cancelled, the file that was there stays as it was; let run, the
// file is the table, as written at once.
TEST_F(Window, ACsvExportGoesInPartsWithAProgressBarAndCanBeCancelled) {
  QByteArray lines;
  for (int i = 0; i < 50000; ++i)
    lines += RunLine(QStringLiteral("%1.09.2026").arg(1 + i % 28, 2, 10, QChar(u'0')), QStringLiteral("9:00:00"),
                     QStringLiteral("Ученик %1").arg(i % 30), i % 41);
  Write(class_, lines);
  DiaryWindow w(own_, {class_});
  w.show();
  ASSERT_EQ(w.Table().rowCount(), 50000);
  const QString csv = dir_.filePath(QStringLiteral("класс.csv"));
  Write(csv, "last week's table");
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "let run");
    int maximum = -1, value = -1;
    QTimer::singleShot(0, &w, [&] {
      if (auto* progress = w.findChild<QProgressDialog*>()) {
        maximum = progress->maximum();
        value = progress->value();
        if (cancel) progress->cancel();
      }
    });
    EXPECT_EQ(w.ExportCsv(csv), !cancel);
    EXPECT_EQ(maximum, 50000) << "the progress bar was there while the rows were written";
    EXPECT_GT(value, 0);
    EXPECT_LT(value, 50000);
    if (cancel) {
      EXPECT_EQ(ReadAll(csv), QByteArray("last week's table"));
      EXPECT_TRUE(w.LastAnnouncement().startsWith(QStringLiteral("Экспорт в CSV отменён"))) << w.LastAnnouncement().toStdString();
    } else {
      EXPECT_EQ(ReadAll(csv), TableCsv(w.Table()));
      EXPECT_EQ(w.LastAnnouncement(), QStringLiteral("Записано строк: 50000 в ") + csv);
    }
  }
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), (QStringList{QStringLiteral("class.txt"), QStringLiteral("класс.csv")}));
}

// A report of several pages goes to PDF in parts: the window answers
// between every two (a timer runs at each part, the progress bar over the
// document, the steps of its layout and each page); cancelled, the report that was there stays as it
// was and none is left where there was none; let run, the file has every
// page.
TEST_F(Window, APdfReportGoesInPartsWithAProgressBarAndCanBeCancelled) {
  Write(class_, ClassOf300());
  DiaryWindow w(own_, {class_});
  w.show();
  const QString old = dir_.filePath(QStringLiteral("класс.pdf")), fresh = dir_.filePath(QStringLiteral("новый.pdf"));
  Write(old, "last week's report");
  struct Case {
    const char* what;
    QString path;
    std::optional<int> cancelAt;  // the bar's value at which Cancel is pressed
  };
  for (const Case& c : {Case{"cancelled over last week's report, in the pages", old, 3},
                        Case{"cancelled with no report before, before the layout", fresh, 1},
                        Case{"let run", old, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    std::vector<int> seen;
    int maximum = 0, cancelledAt = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      for (auto* progress : w.findChildren<QProgressDialog*>()) {
        if (!progress->labelText().startsWith(QStringLiteral("Запись отчёта в "))) continue;
        seen.push_back(progress->value());
        maximum = progress->maximum();
        if (c.cancelAt && !progress->wasCanceled() && progress->value() >= *c.cancelAt) {
          cancelledAt = progress->value();
          progress->cancel();
        }
      }
    });
    watch.start(0);
    const bool saved = w.SavePdf(c.path);
    watch.stop();
    EXPECT_EQ(saved, !c.cancelAt);
    ASSERT_FALSE(seen.empty()) << "the window answered while the report was written";
    if (c.cancelAt) {
      EXPECT_EQ(cancelledAt, *c.cancelAt);
      EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), *c.cancelAt) << "no part after the cancel";
      if (c.path == old) EXPECT_EQ(ReadAll(old), QByteArray("last week's report"));
      else EXPECT_FALSE(QFile::exists(fresh));
      EXPECT_EQ(w.LastAnnouncement(), QStringLiteral("Сохранение отчёта отменено: ") + c.path + QStringLiteral(" не записан"));
    } else {
      const int pages = int(PdfText(old).split(u'\f', Qt::SkipEmptyParts).size());
      EXPECT_GE(pages, 5);
      EXPECT_EQ(maximum, 1 + ReportPrinter::kLayOutSteps + pages) << "the document, the layout's steps and each page";
      // The event loop ran after each part but the last.
      for (int value = 0; value < maximum; ++value)
        EXPECT_NE(std::find(seen.begin(), seen.end(), value), seen.end()) << "not seen at " << value;
      EXPECT_EQ(w.LastAnnouncement(), QStringLiteral("Отчёт записан в ") + old);
    }
  }
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), (QStringList{QStringLiteral("class.txt"), QStringLiteral("класс.pdf")}));
}

// A disk that fills up while the report is written: the error box, and the
// report that was there before stays whole; no scrap is left beside it.
TEST_F(Window, APdfNotWrittenWholeGetsAnErrorBoxAndKeepsTheOldFile) {
  DiaryWindow w(own_, {class_});
  w.show();
  const QString pdf = dir_.filePath(QStringLiteral("отчёт.pdf"));
  Write(pdf, "the report of last week");
  {
    const MessageBoxText box;
    // A file-size limit gives writes that fail as on a full disk.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = w.SavePdf(pdf);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(saved);
    EXPECT_EQ(box.Text(), QStringLiteral("Не удалось записать ") + pdf + QStringLiteral(": ") + qt_error_string(EFBIG));
  }
  EXPECT_EQ(ReadAll(pdf), QByteArray("the report of last week"));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), (QStringList{QStringLiteral("class.txt"), QStringLiteral("отчёт.pdf")}));
  EXPECT_FALSE(w.LastAnnouncement().startsWith(QStringLiteral("Отчёт записан")));
  ASSERT_TRUE(w.SavePdf(pdf));
  EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF-"));
  EXPECT_EQ(w.LastAnnouncement(), QStringLiteral("Отчёт записан в ") + pdf);
}

// A real disk that is full, or mounted read-only (a small file system of
// the test's own, in a mount namespace of its own): the error box says
// which, the old report stays whole and no scrap is left beside it.
TEST_F(Window, AReportOnAFullOrReadOnlyDiskGetsAnErrorBoxAndKeepsTheOldFile) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace of our own here: " << std::strerror(errno);
  DiaryWindow w(own_, {class_});
  w.show();
  struct Case {
    const char* what;
    unsigned long flags;  // how the file system is mounted again once the old report is on it
    std::function<QString(const QString& pdf)> why;
  };
  const Case cases[] = {
      {"full", 0, [](const QString&) { return qt_error_string(ENOSPC); }},
      // Qt's own words, which it says before it makes a file beside it.
      {"read-only", MS_RDONLY, [](const QString& pdf) { return QStringLiteral("Существующий файл «%1» защищён от записи").arg(pdf); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir disk;
    // Room for last week's report and less than a part of the new one.
    ASSERT_EQ(mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", 0, "size=32k"), 0) << std::strerror(errno);
    const QString pdf = disk.filePath(QStringLiteral("отчёт.pdf"));
    Write(pdf, "the report of last week");
    if (c.flags) {
      ASSERT_EQ(mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", MS_REMOUNT | c.flags, "size=32k"), 0)
          << std::strerror(errno);
    }
    {
      const MessageBoxText box;
      EXPECT_FALSE(w.SavePdf(pdf));
      EXPECT_EQ(box.Text(), QStringLiteral("Не удалось записать ") + pdf + QStringLiteral(": ") + c.why(pdf));
    }
    EXPECT_EQ(ReadAll(pdf), QByteArray("the report of last week"));
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("отчёт.pdf")});
    EXPECT_FALSE(w.LastAnnouncement().startsWith(QStringLiteral("Отчёт записан")));
    umount2(QFile::encodeName(disk.path()).constData(), MNT_DETACH);
  }
}

// «report» typed in each save dialog gives report.csv and report.pdf.
TEST_F(Window, SaveDialogsAddTheSuffixToANameTypedWithoutOne) {
  DiaryWindow w(own_, {class_});
  w.show();
  const QString typed = dir_.filePath(QStringLiteral("report"));
  for (const QString& action : {QStringLiteral("&Экспорт в CSV…"), QStringLiteral("Сохранить отчёт в P&DF…")}) {
    bool dialog = false;
    // Queued before the action is triggered, since the trigger does not return while the dialog is
    // open; the timer fires inside the dialog's event loop.
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // Leaves `dialog` false, which the check after the trigger reports.
      if (!d) return;
      dialog = true;
      // "fileNameEdit" is the object name of the name field in Qt's own file dialog. A native
      // dialog of the platform has no such child, so this works with Qt's dialog alone.
      d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
      // Anything that stays open after (a question whether to replace a
      // file of the typed name) is a failure, not a hang.
      QTimer::singleShot(0, [] {
        // Runs in the event loop of whatever is still open after the accept. A question box is
        // rejected first and the file dialog under it closed next, as both would keep the trigger
        // from returning.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          ADD_FAILURE() << "asked: " << box->text().toStdString();
          box->reject();
          if (auto* still = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) still->close();
        }
      });
      // Called by name because accept() is protected in QFileDialog.
      QMetaObject::invokeMethod(d, "accept");
    });
    ActionNamed(w, action)->trigger();
    EXPECT_TRUE(dialog) << action.toStdString();
  }
  // The CSV starts with the UTF-8 byte order mark.
  EXPECT_TRUE(ReadAll(typed + QStringLiteral(".csv")).startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(ReadAll(typed + QStringLiteral(".pdf")).startsWith("%PDF-"));
  // Nothing may be written under the name as typed, without a suffix.
  EXPECT_FALSE(QFile::exists(typed));
}

// «с» starts on the data's first day, so that ticking it hides nothing; it
// follows the data until the teacher picks a date. The count of files
// leaves out the user's own diary while there is none.
TEST_F(Window, FromDateStartsOnTheDataAndTheFilesCountWhatExists) {
  DiaryWindow w(own_, {class_});
  w.show();
  EXPECT_EQ(w.FromDate()->date(), QDate(2026, 9, 1));
  // The space after the number matters: without it, 10 files or more starting with the same digit
  // would pass too.
  EXPECT_TRUE(w.Counts()->text().startsWith(QStringLiteral("Файлов: 1 "))) << w.Counts()->text().toStdString();
  EXPECT_TRUE(w.ShownText().endsWith(QStringLiteral("Файлов: 1."))) << w.ShownText().toStdString();
  w.FromEnabled()->setChecked(true);
  EXPECT_EQ(w.Table().rowCount(), 4);
  Write(own_, RunLine(QStringLiteral("20.08.2026"), QStringLiteral("10:00:00"), QStringLiteral("Оля"), 33));
  // TotalRows counts the rows before the filter. Here the «с» filter is on, so rowCount depends on
  // the date as well and would not tell plainly that the file has been read.
  ASSERT_TRUE(Eventually([&] { return w.Table().TotalRows() == 5; }));
  // The start date moves back to the new first day although its box is ticked, so the August row
  // is not hidden: five rows of five.
  EXPECT_EQ(w.FromDate()->date(), QDate(2026, 8, 20));
  EXPECT_EQ(w.Table().rowCount(), 5);
  EXPECT_TRUE(w.Counts()->text().startsWith(QStringLiteral("Файлов: 2 "))) << w.Counts()->text().toStdString();
  // Setting the date from code counts as the teacher's pick. From now on earlier data, such as the
  // May file below, must not move it.
  w.FromDate()->setDate(QDate(2026, 9, 5));
  EXPECT_EQ(w.Table().rowCount(), 2);
  const QString early = dir_.filePath(QStringLiteral("early.txt"));
  Write(early, RunLine(QStringLiteral("01.05.2026"), QStringLiteral("10:00:00"), QStringLiteral("Оля"), 20));
  w.OpenFiles({early});
  ASSERT_TRUE(Eventually([&] { return w.Table().TotalRows() == 6; }));
  EXPECT_EQ(w.FromDate()->date(), QDate(2026, 9, 5)) << "a date the teacher picked stays";
}

// A large diary dropped while others show: the window goes on with what it
// has (the notice says the file is being read), then takes its rows.
TEST_F(Window, ALargeDiaryIsReadWhileTheWindowGoesOn) {
  DiaryWindow w(own_, {class_});
  w.show();
  ASSERT_EQ(w.Table().TotalRows(), 4);
  const QString large = dir_.filePath(QStringLiteral("large.txt"));
  QByteArray bytes;
  int lines = 0;
  for (; bytes.size() < DiaryLibrary::kReadOnThreadBytes; ++lines)
    bytes += RunLine(QStringLiteral("03.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Ученик %1").arg(lines % 300), lines % 42);
  Write(large, bytes);
  w.OpenFiles({large});
  // One file opens in one part; its read is under way.
  ASSERT_FALSE(w.Opening());
  EXPECT_EQ(w.Library().ReadingCount(), 1);
  EXPECT_EQ(w.Table().TotalRows(), 4) << "what was open shows meanwhile";
  EXPECT_TRUE(w.Notice()->text().contains(QStringLiteral("Читается ") + QDir::toNativeSeparators(large)))
      << w.Notice()->text().toStdString();
  ASSERT_TRUE(ReadWhole(w.Library()));
  ASSERT_TRUE(Eventually([&] { return w.Table().TotalRows() == 4 + lines; }));
  EXPECT_FALSE(w.Notice()->text().contains(QStringLiteral("Читается"))) << w.Notice()->text().toStdString();
  EXPECT_EQ(w.Summary().Pupils().size(), 303u);
}

// Tab goes round the controls, not the cells; Shift+Tab back.
TEST_F(Window, TabWalksTheControlsAndBack) {
  DiaryWindow w(own_, {class_});
  w.show();
  // Key presses go to the focus widget, and there is none until the window is active.
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // The date fields are disabled while their boxes are unticked, and Tab passes over disabled
  // widgets, so both are ticked to have the full chain.
  w.FromEnabled()->setChecked(true);
  w.ToEnabled()->setChecked(true);
  // The name filter stands at both ends, so the last step checks that the focus comes round to
  // where it began.
  const std::vector<QWidget*> chain{w.NameFilter(), w.FromEnabled(), w.FromDate(), w.ToEnabled(), w.ToDate(),
                                    w.TableView(),  w.SummaryView(), w.ChartTabs()->findChild<QTabBar*>(),
                                    w.ProgressView(), w.NameFilter()};
  // The widget a focused part belongs to, among those of the chain.
  auto owner = [&chain](QWidget* focus) -> QString {
    // The focus may sit on an inner part of a control, so the search climbs through the parents
    // until it meets a widget of the chain. If none is met, the focus widget itself is described
    // and the comparison fails with its name.
    for (QWidget* at = focus; at; at = at->parentWidget())
      if (std::find(chain.begin(), chain.end(), at) != chain.end()) return Describe(at);
    return Describe(focus);
  };
  w.NameFilter()->setFocus();
  // With a current cell set, Tab could go on to the next cell; the test wants it to leave the
  // table instead.
  w.TableView()->setCurrentIndex(w.Table().index(0, 0));
  for (std::size_t i = 1; i < chain.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(owner(QApplication::focusWidget()), Describe(chain[i])) << "Tab " << i;
  }
  // The condition tests and then decrements, so the unsigned index never has to go below zero
  // inside the body. With ten entries it runs from 8 to 0: the focus is already on entry 9 after
  // the way forward.
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(owner(QApplication::focusWidget()), Describe(chain[i])) << "Shift+Tab to " << i;
  }
}

// Вид -> Сортировать по sorts as a header click does, and follows a click.
TEST_F(Window, SortByMenuSortsTheTable) {
  DiaryWindow w(own_, {class_});
  w.show();
  // Picks the column while the order stays ascending.
  ActionNamed(w, QStringLiteral("&Балл"))->trigger();
  QHeaderView* header = w.TableView()->horizontalHeader();
  EXPECT_EQ(header->sortIndicatorSection(), int(DiaryTableModel::ScoreColumn));
  QStringList scores;
  for (int r = 0; r < w.Table().rowCount(); ++r) scores << w.Table().Text(r, DiaryTableModel::ScoreColumn);
  EXPECT_EQ(scores, (QStringList{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("39")}));
  // Changes the direction alone; the column chosen before is kept.
  ActionNamed(w, QStringLiteral("По &убыванию"))->trigger();
  EXPECT_EQ(w.Table().Text(0, DiaryTableModel::ScoreColumn), QStringLiteral("39"));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // The other way round: sorting through the view has to move the menu's check marks, both the
  // column's and, as this order is ascending, that of «По убыванию».
  w.TableView()->sortByColumn(DiaryTableModel::NameColumn, Qt::AscendingOrder);
  EXPECT_TRUE(ActionNamed(w, QStringLiteral("&Имя"))->isChecked());
  EXPECT_FALSE(ActionNamed(w, QStringLiteral("&Балл"))->isChecked());
  EXPECT_FALSE(ActionNamed(w, QStringLiteral("По &убыванию"))->isChecked());
}

// The names a screen reader gives the date boxes, and mnemonics that each
// reach one thing: the menu bar's and the labels' among themselves, and
// each menu's.
TEST_F(Window, DateBoxesAreNamedAndNoTwoMnemonicsShareALetter) {
  DiaryWindow w(own_, {class_});
  w.show();
  auto name = [](QObject* o) { return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name); };
  EXPECT_EQ(name(w.FromEnabled()), QStringLiteral("Начало периода"));
  EXPECT_EQ(name(w.ToEnabled()), QStringLiteral("Конец периода"));
  EXPECT_EQ(name(w.FromDate()), QStringLiteral("Дата начала периода"));
  EXPECT_EQ(name(w.ToDate()), QStringLiteral("Дата конца периода"));

  // "P&DF" gives 'd': the letter after a single '&', in lower case because mnemonics ignore case.
  // "&&" stands for a plain ampersand, so both characters are skipped. An '&' at the very end has
  // no letter after it and the loop stops before it. Text without a mnemonic gives a null
  // character.
  auto mnemonic = [](const QString& text) -> QChar {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != u'&') continue;
      if (text[i + 1] != u'&') return text[i + 1].toLower();
      ++i;
    }
    return {};
  };
  // Returns how many different letters were found, so that a caller can tell a scope without
  // clashes from one where nothing was read.
  auto checkScope = [&](const QString& scope, const QStringList& texts) {
    QMap<QChar, QString> seen;
    for (const QString& t : texts) {
      const QChar m = mnemonic(t);
      if (m.isNull()) continue;
      EXPECT_FALSE(seen.contains(m)) << scope.toStdString() << ": " << t.toStdString() << " and " << seen[m].toStdString();
      seen[m] = t;
    }
    return seen.size();
  };
  // Menu titles, labels and buttons go into one list because Alt with a letter reaches all of them
  // from the same window.
  QStringList window;
  for (QAction* a : w.menuBar()->actions()) window << a->text();
  for (QLabel* l : w.centralWidget()->findChildren<QLabel*>()) window << l->text();
  for (QAbstractButton* b : w.centralWidget()->findChildren<QAbstractButton*>()) window << b->text();
  // The lower bound keeps the check from passing on texts that have lost their mnemonics.
  EXPECT_GE(checkScope(QStringLiteral("window"), window), 6);
  // Letters in a menu count while that menu is open, so each menu is a scope of its own and may
  // use a letter again.
  for (QMenu* menu : w.findChildren<QMenu*>()) {
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    checkScope(menu->title(), items);
  }
}

// A screen reader is given each table's column headers and the cells of
// the rows it shows, not every row's (a review of the screen asks about each
// child); any cell is still reached by its row and column, and a cell once
// given follows its row through a sort.
TEST_F(Window, TablesGiveAScreenReaderTheRowsTheyShow) {
  QByteArray lines;
  for (int i = 0; i < 3000; ++i)
    lines += RunLine(QStringLiteral("%1.09.2026").arg(1 + i % 28, 2, 10, QChar(u'0')), QStringLiteral("9:00:00"),
                     QStringLiteral("Ученик %1").arg(i % 30), i % 41);
  Write(class_, lines);
  DiaryWindow w(own_, {class_});
  w.resize(1000, 700);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QApplication::processEvents();
  for (QTableView* view : {w.TableView(), w.SummaryView()}) {
    SCOPED_TRACE(view->accessibleName().toStdString());
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    const int columns = view->model()->columnCount();
    const int rows = view->model()->rowCount();
    EXPECT_EQ(table->tableInterface()->rowCount(), rows);
    const int first = view->rowAt(0), last = view->rowAt(view->viewport()->height() - 1);
    ASSERT_GE(first, 0);
    const int shown = (last >= 0 ? last : rows - 1) - first + 1;
    EXPECT_LT(shown, 40) << "a window of rows, not the class";
    ASSERT_EQ(table->childCount(), columns + shown * columns);
    for (int i = 0; i < table->childCount(); ++i) {
      QAccessibleInterface* child = table->child(i);
      ASSERT_NE(child, nullptr) << i;
      EXPECT_EQ(table->indexOfChild(child), i);
      EXPECT_EQ(child->parent(), table);
      if (i < columns) {
        EXPECT_EQ(child->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(child->text(QAccessible::Name), view->model()->headerData(i, Qt::Horizontal).toString());
        continue;
      }
      ASSERT_NE(child->tableCellInterface(), nullptr) << i;
      const int row = child->tableCellInterface()->rowIndex(), column = child->tableCellInterface()->columnIndex();
      EXPECT_EQ(row, first + (i - columns) / columns);
      EXPECT_EQ(column, (i - columns) % columns);
      EXPECT_EQ(child->text(QAccessible::Name), view->model()->index(row, column).data().toString());
      if (column == 0) {
        EXPECT_FALSE(child->state().invisible) << row;
      }
    }
    QAccessibleInterface* lastCell = table->tableInterface()->cellAt(rows - 1, 0);
    ASSERT_NE(lastCell, nullptr);
    EXPECT_EQ(lastCell->text(QAccessible::Name), view->model()->index(rows - 1, 0).data().toString());
    EXPECT_EQ(table->indexOfChild(lastCell), -1) << "a row not shown is no child";
  }

  // The rows' table scrolled to its end: the children are the last rows.
  QTableView* view = w.TableView();
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
  view->scrollToBottom();
  QApplication::processEvents();
  QAccessibleInterface* cell = table->child(view->model()->columnCount());
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->tableCellInterface()->rowIndex(), view->rowAt(0));
  EXPECT_GT(view->rowAt(0), 2900);

  // A cell given before a sort names the same line after it.
  QAccessibleInterface* held = table->tableInterface()->cellAt(0, DiaryTableModel::LineColumn);
  const QString line = held->text(QAccessible::Name);
  view->sortByColumn(DiaryTableModel::ScoreColumn, Qt::DescendingOrder);
  QApplication::processEvents();
  ASSERT_TRUE(held->isValid());
  EXPECT_EQ(held->text(QAccessible::Name), line);
  const int row = held->tableCellInterface()->rowIndex();
  EXPECT_EQ(view->model()->index(row, DiaryTableModel::LineColumn).data().toString(), line);
  EXPECT_EQ(table->tableInterface()->cellAt(row, DiaryTableModel::LineColumn), held);
  QAccessibleInterface* top = table->tableInterface()->cellAt(0, DiaryTableModel::LineColumn);
  EXPECT_EQ(top->tableCellInterface()->rowIndex(), 0);
  EXPECT_EQ(top->text(QAccessible::Name), view->model()->index(0, DiaryTableModel::LineColumn).data().toString());
}

// A date box's Left and Right go to the field before and after, selected
// whole, and stay at the first and the last; Tab still leaves the box.
TEST_F(Window, LeftAndRightWalkADateBoxsFields) {
  DiaryWindow w(own_, {class_});
  QDateEdit* box = ShownFromDate(w, QDate(2026, 9, 1));
  ASSERT_NE(box, nullptr) << "the window came to the front";
  box->setFocus();
  box->setCurrentSectionIndex(0);
  auto* edit = box->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->setSelection(0, 2);
  const struct {
    Qt::Key Key;
    const char* Selected;
  } steps[] = {{Qt::Key_Left, "01"}, {Qt::Key_Right, "09"}, {Qt::Key_Right, "2026"}, {Qt::Key_Right, "2026"},
               {Qt::Key_Left, "09"}, {Qt::Key_Left, "01"}};
  for (const auto& step : steps) {
    QTest::keyClick(box, step.Key);
    EXPECT_EQ(edit->selectedText(), QString::fromLatin1(step.Selected)) << (step.Key == Qt::Key_Left ? "Left" : "Right");
    EXPECT_EQ(QApplication::focusWidget(), box);
  }
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(box->date(), QDate(2026, 9, 2)) << "Up changes the field selected";
  QTest::keyClick(box, Qt::Key_Right);
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(box->date(), QDate(2026, 10, 2));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.ToEnabled());
}

// The date boxes' calendar opens by keyboard as a drop-down list does:
// Alt+Down and F4, the date left as it was; Escape closes it.
TEST_F(Window, TheDateBoxesCalendarOpensByAltDownAndF4) {
  DiaryWindow w(own_, {class_});
  QDateEdit* box = ShownFromDate(w, QDate(2026, 9, 5));
  ASSERT_NE(box, nullptr) << "the window came to the front";
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_Down, Qt::AltModifier}, std::pair{Qt::Key_F4, Qt::NoModifier}}) {
    SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
    box->setFocus();
    QTest::keyClick(box, key, modifiers);
    QCalendarWidget* calendar = box->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    ASSERT_TRUE(Eventually([&] { return calendar->isVisible(); }, 2000));
    EXPECT_EQ(box->date(), QDate(2026, 9, 5));
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 9, 5));
    QTest::keyClick(calendar, Qt::Key_Escape);
    ASSERT_TRUE(Eventually([&] { return !calendar->isVisible(); }, 2000));
  }
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_NE(box->date(), QDate(2026, 9, 5)) << "Down alone still steps the date";
}

// Once the window first comes to the front, a screen reader hears what was
// opened; not again when it comes back.
TEST_F(Window, WhatWasOpenedIsSaidWhenTheWindowFirstComesToTheFront) {
  const QString gone = dir_.filePath(QStringLiteral("нет.txt"));
  DiaryWindow w(own_, {class_, gone});
  EXPECT_EQ(w.OpenedText(), QStringLiteral("Открыто файлов: 2. Строк: 4, учеников: 3. Дневника на этом компьютере ещё нет: ") +
                                own_ + QStringLiteral(". Когда программа запишет в него первую строку, она появится здесь. ") +
                                QStringLiteral("Файла нет: ") + gone + QStringLiteral(". Он будет прочитан, как только появится."));
  w.show();
  EXPECT_EQ(w.LastAnnouncement(), QString()) << "not before it is active";
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  EXPECT_TRUE(Eventually([&] { return w.LastAnnouncement() == w.OpenedText(); }, 2000)) << w.LastAnnouncement().toStdString();
  w.NameFilter()->setText(QStringLiteral("петя"));
  EXPECT_TRUE(Eventually([&] { return w.LastAnnouncement() == QStringLiteral("Показано: 2 из 4"); }, 2000));
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QApplication::processEvents();
  EXPECT_EQ(w.LastAnnouncement(), QStringLiteral("Показано: 2 из 4"));
}

// The charts' text on the accessibility bus, and what the window announces:
// the filter's result once typing has paused, a save at once.
TEST_F(Window, ChartsHaveTheirTextAndResultsAreAnnounced) {
  DiaryWindow w(own_, {class_});
  w.show();
  auto description = [](QObject* o) { return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Description); };
  // Nobody is chosen yet, so the text is about Юра, whose run is the latest; a single run has no
  // trend.
  EXPECT_EQ(description(w.ProgressView()),
            QStringLiteral("График баллов по датам. Юра: попыток 1, последний балл 39, средний 39,0, тренда нет."));
  EXPECT_EQ(description(w.DistributionView()),
            QStringLiteral("Последние баллы класса, учеников по баллам последней попытки: 0–12 — 0, 13–27 — 1, "
                           "28–35 — 1, 36–40 — 1."));
  // Found by its object name, which therefore has to stay as it is.
  auto* announcer = w.findChild<QWidget*>(QStringLiteral("announcer"));
  ASSERT_NE(announcer, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(announcer)->role(), QAccessible::Notification);

  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.NameFilter()->setFocus();
  for (const QString& letter : {QStringLiteral("п"), QStringLiteral("е"), QStringLiteral("т")}) {
    // The letter travels in the event's text with an unknown key code, so the test does not depend
    // on the keyboard layout.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, letter);
    QApplication::sendEvent(w.NameFilter(), &press);
    // Three waits of half the delay add up to more than one delay. The announcement stays away
    // only if each letter starts the delay again: counted from the first letter alone, it would be
    // due while typing goes on.
    QTest::qWait(DiaryWindow::kAnnounceFilterMs / 2);
    EXPECT_NE(w.LastAnnouncement(), QStringLiteral("Показано: 2 из 4")) << "not while typing";
  }
  EXPECT_EQ(w.NameFilter()->text(), QStringLiteral("пет"));
  EXPECT_TRUE(Eventually([&] { return w.LastAnnouncement() == QStringLiteral("Показано: 2 из 4"); }, 2000))
      << w.LastAnnouncement().toStdString();
  EXPECT_TRUE(description(w.ProgressView()).startsWith(QStringLiteral("График баллов по датам. Петя: попыток 2")));

  const QString csv = dir_.filePath(QStringLiteral("пети.csv"));
  ASSERT_TRUE(w.ExportCsv(csv));
  // Checked with no wait in between, unlike the filter's result. Two rows are written, so the
  // export follows the filter and leaves the other pupils out.
  EXPECT_EQ(w.LastAnnouncement(), QStringLiteral("Записано строк: 2 в ") + csv);
  // The file is open already: nothing is added, it is reported as such, and the filter's count is
  // repeated after it.
  w.OpenFiles({class_});
  EXPECT_EQ(w.LastAnnouncement(), QStringLiteral("Открыто файлов: 0; уже были открыты: 1. Показано: 2 из 4"));
}

// A class of 300 pupils makes a report of several pages, each with the
// summary's column headers on top.
TEST_F(Window, EveryPageOfTheReportHasTheColumnHeaders) {
  Write(class_, ClassOf300());
  DiaryWindow w(own_, {class_});
  w.show();
  const QString pdf = dir_.filePath(QStringLiteral("класс.pdf"));
  ASSERT_TRUE(w.SavePdf(pdf));
  const QStringList pages = PdfText(pdf).split(u'\f', Qt::SkipEmptyParts);
  ASSERT_GE(pages.size(), 5);
  const QRegularExpression header(QStringLiteral("Ученик\\s+Попыток\\s+Последний\\s+Лучший\\s+Средний\\s+Тренд"));
  int withPupils = 0;
  for (int p = 0; p < pages.size(); ++p) {
    if (!pages[p].contains(QRegularExpression(QStringLiteral("Ученик \\d\\d\\d")))) continue;
    ++withPupils;
    EXPECT_TRUE(header.match(pages[p]).hasMatch()) << "page " << p + 1 << ":\n" << pages[p].toStdString();
  }
  EXPECT_GE(withPupils, 4);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("Даты: с 01.09.2026 по 28.09.2026."))) << pages[0].toStdString();
}

// Qt's own buttons and dialogs speak Russian.
TEST(Translations, QtsOwnTextsAreRussian) {
  // No viewer window is made here: the Russian texts have to come from translators installed in
  // the application before the box is built.
  QDialogButtonBox box(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
  EXPECT_EQ(box.button(QDialogButtonBox::Open)->text(), QStringLiteral("Открыть"));
}

// A line appended for a pupil who is not charted leaves the progress chart as
// it is; one for a charted pupil draws it again (added to the chart in
// place, as it comes after her runs). The summary keeps the teacher's choice
// through both.
TEST_F(Window, AnAppendRedrawsTheProgressChartOnlyForAChosenPupil) {
  DiaryWindow w(own_, {class_});
  w.show();
  w.ChoosePupils({QStringLiteral("Петя")});
  // Both pointers are kept to compare identity: the same pointer later means that the chart was
  // left or extended, another one that it was built again.
  const QChart* before = w.ProgressChart();
  const QChart* bars = w.DistributionChart();
  // Аня's last score falls from 30 to 12, so she moves from the band 28–35 to 0–12. That is why
  // the distribution has to change while the progress chart, which shows Петя, does not.
  Append(class_, RunLine(QStringLiteral("11.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Аня"), 12));
  ASSERT_TRUE(Eventually([&] { return w.Table().rowCount() == 5; })) << w.Table().rowCount();
  EXPECT_EQ(w.ProgressChart(), before) << "Аня is not charted";
  EXPECT_NE(w.DistributionChart(), bars);
  EXPECT_TRUE(w.DistributionView()->accessibleDescription().contains(QStringLiteral("0–12 — 1, 13–27 — 1, 28–35 — 0")))
      << w.DistributionView()->accessibleDescription().toStdString();
  EXPECT_EQ(w.Summary().Text(0, SummaryModel::LastColumn), QStringLiteral("12"));
  // Checked by name as well as by number, since a selection kept as a bare row could end up on
  // another pupil after a reload.
  ASSERT_EQ(w.SummaryView()->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(w.Summary().Text(w.SummaryView()->selectionModel()->selectedRows().front().row(), SummaryModel::NameColumn),
            QStringLiteral("Петя"));

  Append(class_, RunLine(QStringLiteral("12.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Петя"), 25));
  ASSERT_TRUE(Eventually([&] { return w.Table().rowCount() == 6; })) << w.Table().rowCount();
  // The same chart object although it has a new point: the run of 12.09 is later than Петя's
  // others and is added at the end of her line.
  EXPECT_EQ(w.ProgressChart(), before);
  EXPECT_EQ(LineNames(w.ProgressChart()), QStringList{QStringLiteral("Петя")});
  // value() gives null when the index is out of range, so the assertion below reports a missing
  // series instead of the test reading past the list.
  auto* petya = qobject_cast<QLineSeries*>(w.ProgressChart()->series().value(4));
  ASSERT_NE(petya, nullptr);
  EXPECT_EQ(petya->count(), 3);
  EXPECT_TRUE(w.ProgressView()->accessibleDescription().contains(QStringLiteral("Петя: попыток 3, последний балл 25")));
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
  // The four bands come first, then a line for each pupil chosen.
  ASSERT_GE(w.ProgressChart()->series().size(), 5);
  auto* petya = qobject_cast<QLineSeries*>(w.ProgressChart()->series()[4]);
  ASSERT_NE(petya, nullptr) << "the first pupil's series is no line";
  ASSERT_EQ(petya->count(), 2);
  EXPECT_EQ(petya->at(1).y(), 35);
  EXPECT_EQ(bars(), (std::array<int, 4>{0, 0, 2, 1}));
}

// A file whose name is no UTF-8 (the bytes FF FE) is opened by its bytes,
// named on the command line and dropped as a raw text/uri-list.
TEST_F(Window, AFileNamedByRawBytesOpensFromTheCommandLineAndADrop) {
  // Put together as bytes: a QString cannot carry these two through to the file system and back,
  // so the name must not pass through one on its way.
  const QByteArray native = QFile::encodeName(dir_.path()) + "/\xff\xfe.txt";
  const QByteArray rows = RunLine(QStringLiteral("03.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Лена"), 33) +
                          RunLine(QStringLiteral("04.09.2026"), QStringLiteral("9:00:00"), QStringLiteral("Лена"), 36);
  {
    // The C library takes the name as bytes, which a QFile path, being a QString, would not.
    std::FILE* f = std::fopen(native.constData(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(rows.constData(), 1, std::size_t(rows.size()), f), std::size_t(rows.size()));
    std::fclose(f);
  }
  // Counts the rows by pupil, as a table may hold other files' rows too.
  auto lenasRows = [](const DiaryWindow& w) {
    int n = 0;
    for (int r = 0; r < w.Table().rowCount(); ++r) n += w.Table().Text(r, DiaryTableModel::NameColumn) == QStringLiteral("Лена");
    return n;
  };

  // The arrays own the writable buffers that argv points into, so they have to live as long as it
  // is used.
  QByteArray program("matnat-diary"), named = QFile::encodeName(class_), raw = native;
  char* argv[] = {program.data(), named.data(), raw.data()};
  const CommandLineFiles files = FilesFromCommandLine(3, argv);
  // The split to expect: a name that survives as text goes to Names, one that does not goes to
  // Native with its bytes untouched. The program's own name is in neither.
  EXPECT_EQ(files.Names, QStringList{class_});
  EXPECT_EQ(files.Native, QList<QByteArray>{native});
  const auto started = ShowViewer(files.Names, files.Native);
  EXPECT_EQ(lenasRows(*started), 2);
  // A lower bound, because the test does not choose the own diary's path here and its rows would
  // count as well.
  EXPECT_GE(started->Table().TotalRows() - lenasRows(*started), 4) << "the class file beside it";

  DiaryWindow w(own_);
  w.show();
  QMimeData dropped;
  // The bytes FF FE become %FF%FE, while the slashes are left as they are to keep the path
  // readable as one. The list is set as raw data so that the name is not turned into text on the
  // sending side.
  dropped.setData(QStringLiteral("text/uri-list"), "file://" + native.toPercentEncoding("/") + "\r\n");
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &drop);
  EXPECT_EQ(w.Library().Count(), 2);
  // Read with no wait: the rows have to be there once the drop has been handled.
  EXPECT_EQ(lenasRows(w), 2);
}


// Delivers every event and runs every timer the window has due now: what
// the last step set going (a layout, a paint, the split made after the
// first show) is done, however slowly this process is given the processor.
// Waiting a few milliseconds instead left a paint of the step before to be
// counted for the next one on a loaded machine.
static void Drain() {
  for (int pass = 0; pass < 8; ++pass) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Lines appended below the rows the table shows leave those rows unpainted
// (its scroll bar takes the new ones); lines that come among the rows shown,
// or into a table that does not fill its view, are painted, and so is the
// table once it is sorted after such an append.
TEST(WindowTable, AppendedRowsArePaintedOnlyWhereTheyShow) {
  const struct {
    const char* what;
    int rows;
    Qt::SortOrder order;
    bool scrolledToEnd;
    bool painted;
  } cases[] = {
      {"below the rows shown", 200, Qt::AscendingOrder, false, false},
      {"below the rows shown, the table scrolled to its end", 200, Qt::AscendingOrder, true, false},
      {"above the rows shown", 200, Qt::DescendingOrder, false, true},
      {"into a table that does not fill its view", 3, Qt::AscendingOrder, false, true},
  };
  // Counts the paints of the table's rows.
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      count += e->type() == QEvent::Paint ? 1 : 0;
      return false;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("class.txt"));
    QByteArray bytes;
    for (int i = 0; i < c.rows; ++i)
      bytes += RunLine(QDate(2026, 9, 1).addDays(i / 10).toString(QStringLiteral("dd.MM.yyyy")),
                       QStringLiteral("%1:00:00").arg(8 + i % 10), QStringLiteral("Ученик %1").arg(i % 9), i % 41);
    Write(path, bytes);
    DiaryWindow w(dir.filePath(QStringLiteral("matnat.txt")), {path});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTableView* table = w.TableView();
    table->sortByColumn(DiaryTableModel::DateColumn, c.order);
    if (c.scrolledToEnd) table->scrollToBottom();
    Drain();
    Paints paints;
    table->viewport()->installEventFilter(&paints);
    const int top = table->verticalScrollBar()->value(), end = table->verticalScrollBar()->maximum();
    Append(path, RunLine(QStringLiteral("30.12.2026"), QStringLiteral("10:00:00"), QStringLiteral("Новенький"), 30));
    const_cast<DiaryLibrary&>(w.Library()).RefreshAll();
    Drain();
    ASSERT_EQ(w.Table().rowCount(), c.rows + 1);
    EXPECT_EQ(paints.count > 0, c.painted) << paints.count;
    EXPECT_EQ(table->verticalScrollBar()->value(), top);
    if (c.rows > 100) {
      EXPECT_GT(table->verticalScrollBar()->maximum(), end);
    }
    // The new row is there to be shown.
    const int at = c.order == Qt::AscendingOrder ? c.rows : 0;
    EXPECT_EQ(w.Table().Text(at, DiaryTableModel::NameColumn), QStringLiteral("Новенький"));
    table->scrollTo(w.Table().index(at, 0));
    paints.count = 0;
    table->sortByColumn(DiaryTableModel::NameColumn, Qt::AscendingOrder);
    Drain();
    EXPECT_GT(paints.count, 0) << "sorted";
  }
}
