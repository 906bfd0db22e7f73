// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-diary-startup-bench FILE [SHOT.png]: the viewer's real start-up with
// FILE on its command line, ending with status 0 once the window has been
// painted whole: the table with its rows, the summary and the chart with its
// plot laid out. With SHOT it first saves what the display shows of the
// window, to see what the figure measured. It ends without tearing the
// window down, as that is not part of a start-up.
//
// matnat-diary-startup-bench FILE --session: after that first paint, what a
// teacher's session costs the window's thread, each step to its repaint:
// lines appended to FILE one by one (20 a second), a letter typed in the name
// filter and taken back, a sort by score; and the peak memory.

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "quiz/diary_line.h"
#include "viewer/diary_model.h"

#include "viewer/diary_window.h"
#include "viewer/startup.h"

namespace {

// Counts a widget as drawn when it gets a paint event while `ready` holds.
class PaintWatch : public QObject {
 public:
  PaintWatch(std::function<bool()> ready, std::function<void()> done) : ready_(std::move(ready)), done_(std::move(done)) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!over_ && e->type() == QEvent::Paint && ready_()) {
      painted_.insert(watched);
      if (painted_.size() == 3) {
        over_ = true;
        done_();
      }
    }
    return false;
  }

 private:
  std::function<bool()> ready_;
  std::function<void()> done_;
  QSet<QObject*> painted_;
  bool over_ = false;
};

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// Runs a step and the repaint it causes; its milliseconds.
double Step(const std::function<void()>& step) {
  QElapsedTimer clock;
  clock.start();
  step();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  return double(clock.nsecsElapsed()) / 1e6;
}

void Session(viewer::DiaryWindow& window, const QString& file, double startMs) {
  std::printf("first paint %.1f ms, peak RSS %.1f MB, %d rows\n", startMs, PeakMegabytes(), window.Table().TotalRows());
  auto& library = const_cast<viewer::DiaryLibrary&>(window.Library());
  int resets = 0;
  QObject::connect(&library, &viewer::DiaryLibrary::Changed, [&resets](int, bool appended) { resets += appended ? 0 : 1; });
  auto appends = [&](const char* what) {
    std::vector<double> stalls;
    for (int i = 0; i < 20; ++i) {
      const std::string line = quiz::DiaryLine(u"31.05.2027", u"15:00:00", u"Аня Иванова", u"Ваш балл 33", u"Хорошо");
      QFile f(file);
      if (!f.open(QIODevice::Append)) std::exit(1);
      f.write(line.data(), qint64(line.size()));
      f.close();
      stalls.push_back(Step([&] { library.RefreshAll(); }));
      QThread::msleep(50);
    }
    std::vector<double> sorted = stalls;
    std::sort(sorted.begin(), sorted.end());
    std::printf("append stall%s: first %.1f ms, median %.1f ms, p90 %.1f ms, worst %.1f ms (20 lines, 20 a second; %d read anew)\n",
                what, stalls.front(), sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10], sorted.back(), resets);
  };
  appends("");
  // The same with the writing pupil on the chart, whose line then grows.
  Step([&] { window.ChoosePupils({QStringLiteral("Аня Иванова")}); });
  appends(", her pupil charted");
  QLineEdit* filter = window.NameFilter();
  const double typed = Step([&] { filter->insert(QStringLiteral("А")); });
  const int shown = window.Table().rowCount();
  const double erased = Step([&] { filter->backspace(); });
  std::printf("filter keystroke: %.1f ms (%d rows shown), taken back %.1f ms\n", typed, shown, erased);
  const double byScore = Step([&] { window.TableView()->sortByColumn(viewer::DiaryTableModel::ScoreColumn, Qt::DescendingOrder); });
  const double byName = Step([&] { window.TableView()->sortByColumn(viewer::DiaryTableModel::NameColumn, Qt::AscendingOrder); });
  const double byDate = Step([&] { window.TableView()->sortByColumn(viewer::DiaryTableModel::DateColumn, Qt::AscendingOrder); });
  std::printf("sort: by score %.1f ms, by name %.1f ms, by date %.1f ms\n", byScore, byName, byDate);
  std::printf("peak RSS at the end %.1f MB\n", PeakMegabytes());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: matnat-diary-startup-bench FILE [SHOT.png]\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  viewer::InstallRussian(app);
  QElapsedTimer sinceStart;
  sinceStart.start();
  const bool session = argc > 2 && std::strcmp(argv[2], "--session") == 0;
  const QString shot = argc > 2 && !session ? QString::fromLocal8Bit(argv[2]) : QString();
  auto window = viewer::ShowViewer({QString::fromLocal8Bit(argv[1])});
  QGraphicsView* chartView = window->ProgressChart()->scene()->views().value(0);
  bool finished = false;
  PaintWatch watch(
      // The rows are read and the summary made before the window shows;
      // the chart's plot is laid out later, before its first real paint.
      [&] { return !window->ProgressChart()->plotArea().isEmpty(); },
      [&] {
        if (finished) return;
        finished = true;
        // Runs after this paint pass has been flushed to the display.
        QTimer::singleShot(0, &app, [&] {
          if (session) {
            Session(*window, QString::fromLocal8Bit(argv[1]), double(sinceStart.nsecsElapsed()) / 1e6);
            std::fflush(nullptr);
            std::_Exit(0);
          }
          if (!shot.isEmpty()) window->screen()->grabWindow(window->winId()).save(shot);
          // The figure ends here: tearing the window down is not start-up.
          std::fflush(nullptr);
          std::_Exit(0);
        });
      });
  window->TableView()->viewport()->installEventFilter(&watch);
  window->SummaryView()->viewport()->installEventFilter(&watch);
  chartView->viewport()->installEventFilter(&watch);
  // A window that never gets painted whole is a failure, not a long wait.
  QTimer::singleShot(session ? 120000 : 10000, &app, [] {
    std::fputs("matnat-diary-startup-bench: the window was not painted whole within 10 s\n", stderr);
    std::_Exit(1);
  });
  return QApplication::exec();
}
