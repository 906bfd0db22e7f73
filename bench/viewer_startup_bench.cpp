// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-diary-startup-bench FILE [SHOT.png]: the viewer's real start-up with
// FILE on its command line, ending with status 0 once the window has been
// painted whole: the table with its rows, the summary and the chart with its
// plot laid out. With SHOT it first saves what the display shows of the
// window, to see what the figure measured. It ends without tearing the
// window down, as that is not part of a start-up.

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "viewer/diary_window.h"
#include "viewer/startup.h"

namespace {

// Counts a widget as drawn when it gets a paint event while `ready` holds.
class PaintWatch : public QObject {
 public:
  PaintWatch(std::function<bool()> ready, std::function<void()> done) : ready_(std::move(ready)), done_(std::move(done)) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint && ready_()) {
      painted_.insert(watched);
      if (painted_.size() == 3) done_();
    }
    return false;
  }

 private:
  std::function<bool()> ready_;
  std::function<void()> done_;
  QSet<QObject*> painted_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: matnat-diary-startup-bench FILE [SHOT.png]\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  viewer::InstallRussian(app);
  const QString shot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  auto window = viewer::ShowViewer({QString::fromLocal8Bit(argv[1])});
  QChart* chart = window->ProgressChart();
  QGraphicsView* chartView = chart->scene()->views().value(0);
  bool finished = false;
  PaintWatch watch(
      // The rows are read and the summary made before the window shows;
      // the chart's plot is laid out later, before its first real paint.
      [&] { return !chart->plotArea().isEmpty(); },
      [&] {
        if (finished) return;
        finished = true;
        // Runs after this paint pass has been flushed to the display.
        QTimer::singleShot(0, &app, [&] {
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
  QTimer::singleShot(10000, &app, [] {
    std::fputs("matnat-diary-startup-bench: the window was not painted whole within 10 s\n", stderr);
    std::_Exit(1);
  });
  return QApplication::exec();
}
