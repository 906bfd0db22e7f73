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
// lines appended to FILE one by one (20 a second), three letters typed in
// the name filter and taken back, nine sorts, the file growing at 1 MB a
// second with the table sorted by score (the window answering pings from
// another thread meanwhile), a CSV export and a PDF report; the peak memory
// after each part and the budget.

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

#include <QEventLoop>
#include <QFileInfo>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <random>
#include <string>
#include <thread>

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

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Sends the window's thread a call every 10 ms from a thread of its own (one
// at a time: the next goes 10 ms after the last was answered) and keeps how
// long each took to be answered.
class Pinger {
 public:
  struct Figures {
    double P50 = 0, P90 = 0, Max = 0;
    int Count = 0;
  };
  void Start(QObject* target) {
    answers_.clear();
    running_ = true;
    done_ = false;
    thread_ = std::thread([this, target] {
      while (running_) {
        const auto sent = std::chrono::steady_clock::now();
        std::atomic<bool> answered{false};
        QMetaObject::invokeMethod(
            target,
            [this, sent, &answered] {
              const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
              std::lock_guard<std::mutex> lock(mutex_);
              answers_.push_back(ms);
              answered = true;
            },
            Qt::QueuedConnection);
        while (!answered) std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      done_ = true;
    });
  }
  // On the window's thread, which answers the last ping meanwhile.
  Figures Stop() {
    running_ = false;
    while (!done_) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> sorted = answers_;
    std::sort(sorted.begin(), sorted.end());
    Figures f;
    f.Count = int(sorted.size());
    if (!sorted.empty()) {
      f.P50 = sorted[sorted.size() / 2];
      f.P90 = sorted[sorted.size() * 9 / 10];
      f.Max = sorted.back();
    }
    return f;
  }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false}, done_{true};
  std::mutex mutex_;
  std::vector<double> answers_;
};

// What the process holds now (VmRSS), in MB.
double NowMegabytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  return 0;
}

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
  std::printf("first paint %.1f ms, peak RSS %.1f MB (now %.1f MB), %d rows\n", startMs, PeakMegabytes(), NowMegabytes(),
              window.Table().TotalRows());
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
  // Three letters typed into the name filter, then taken back one by one.
  QLineEdit* filter = window.NameFilter();
  std::string keys;
  for (const QString& letter : {QStringLiteral("А"), QStringLiteral("н"), QStringLiteral("я")}) {
    const double typed = Step([&] { filter->insert(letter); });
    keys += Format(" %.1f (%d rows, peak %.0f MB)", typed, window.Table().rowCount(), PeakMegabytes());
  }
  for (int i = 0; i < 3; ++i) {
    const double erased = Step([&] { filter->backspace(); });
    keys += Format(" %.1f (peak %.0f MB)", erased, PeakMegabytes());
  }
  std::printf("filter keystrokes, typed and taken back:%s ms\n", keys.c_str());
  // Nine sorts: every column, then two again, ending by score.
  using M = viewer::DiaryTableModel;
  const std::pair<int, Qt::SortOrder> sorts[] = {
      {M::ScoreColumn, Qt::DescendingOrder}, {M::NameColumn, Qt::AscendingOrder}, {M::DateColumn, Qt::AscendingOrder},
      {M::TimeColumn, Qt::DescendingOrder},  {M::GradeColumn, Qt::AscendingOrder}, {M::FileColumn, Qt::AscendingOrder},
      {M::LineColumn, Qt::DescendingOrder},  {M::DateColumn, Qt::DescendingOrder}, {M::ScoreColumn, Qt::DescendingOrder}};
  std::string sortTimes;
  for (const auto& sort : sorts) {
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    const int column = sort.first;
    const Qt::SortOrder order = sort.second;
    const double ms = Step([&] { window.TableView()->sortByColumn(column, order); });
    sortTimes += Format(" %.1f (peak %.0f MB)", ms, PeakMegabytes());
  }
  std::printf("sorts (score, name, date, time, grade, file, line, date, score):%s ms\n", sortTimes.c_str());
  std::printf("peak RSS after filter and sorts %.1f MB (now %.1f MB)\n", PeakMegabytes(), NowMegabytes());

  // The file grows at 1 MB a second (a block every 50 ms, as a copy or a
  // whole class's drills write it) with the table sorted by score; a ping
  // sent to the window every 10 ms from another thread measures how long it
  // takes to answer. The lines spread over the sort.
  Pinger ping;
  {
    const double seconds = 10;
    const int before = window.Table().TotalRows();
    QFile out(file);
    if (!out.open(QIODevice::Append)) std::exit(1);
    std::atomic<bool> writing{true};
    std::atomic<long> lines{0};
    std::thread writer([&] {
      const auto start = std::chrono::steady_clock::now();
      std::mt19937 rng(7);
      for (int block = 0; block < int(seconds * 20); ++block) {
        std::string bytes;
        while (bytes.size() < 50000) {
          const int score = int(rng() % 41);
          const std::u16string name = u"Гость " + QString::number(int(rng() % 40)).toStdU16String();
          const std::u16string said = u"Ваш балл " + QString::number(score).toStdU16String();
          bytes += quiz::DiaryLine(u"01.06.2027", u"09:00:00", name, said, u"Хорошо");
          ++lines;
        }
        out.write(bytes.data(), qint64(bytes.size()));
        out.flush();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * (block + 1)));
      }
      writing = false;
    });
    ping.Start(&window);
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (!writing) loop.quit();
    });
    check.start();
    loop.exec();
    writer.join();
    // What the last block brought, taken in.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    const Pinger::Figures f = ping.Stop();
    std::printf("growth at 1 MB/s for %.0f s sorted by score: answer p50 %.1f ms, p90 %.1f ms, max %.1f ms (%d pings); "
                "%ld lines written, %d rows taken, %d read anew\n",
                seconds, f.P50, f.P90, f.Max, f.Count, lines.load(), window.Table().TotalRows() - before, resets);
  }
  std::printf("peak RSS after growth %.1f MB (now %.1f MB)\n", PeakMegabytes(), NowMegabytes());

  // The exports, each with the window answering pings meanwhile.
  const QString csv = file + QStringLiteral(".csv"), pdf = file + QStringLiteral(".pdf");
  ping.Start(&window);
  const double csvMs = Step([&] { window.ExportCsv(csv); });
  const Pinger::Figures csvPing = ping.Stop();
  std::printf("CSV export of %d rows: %.1f ms, %.1f MB, longest answer %.1f ms; peak RSS %.1f MB\n", window.Table().rowCount(),
              csvMs, double(QFileInfo(csv).size()) / 1e6, csvPing.Max, PeakMegabytes());
  ping.Start(&window);
  const double pdfMs = Step([&] { window.SavePdf(pdf); });
  const Pinger::Figures pdfPing = ping.Stop();
  std::printf("PDF report: %.1f ms, %.1f kB, longest answer %.1f ms\n", pdfMs, double(QFileInfo(pdf).size()) / 1e3,
              pdfPing.Max);
  QFile::remove(csv);
  QFile::remove(pdf);
  const double size = double(QFileInfo(file).size()), rows = window.Table().TotalRows();
  std::printf("peak RSS at the end %.1f MB (budget %.1f MB: 2 x the file + 100 MiB + 16 B a row)\n", PeakMegabytes(),
              (2 * size + 100 * 1048576.0 + 16 * rows) / 1048576.0);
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
      // The rows are read (a large file on a thread, the window shown
      // meanwhile) and the summary made; the chart's plot is laid out
      // before its first real paint.
      [&] { return window->Library().ReadingCount() == 0 && !window->ProgressChart()->plotArea().isEmpty(); },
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
