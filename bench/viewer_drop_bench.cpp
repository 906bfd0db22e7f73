// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-diary-drop-bench [FILES...]: the viewer's window shown, then for
// each count (1,000 and 10,000 unless given) that many small diaries made in
// a folder of their own and dropped on the window at once, as a file manager
// drops them. Prints the time from the drop to every file open (the table,
// the summary and the charts holding them all), the longest the window's
// thread went without answering what is posted to it (from the drop until
// 3 s after the last file opened, so that the checks of the files once they
// are quiet and a poll are counted too), whether Qt's progress dialog
// showed, and the peak memory; then, the files open and quiet, the longest
// freeze over the next 10 s of polls (three or more, the window idle
// otherwise) and the whole-file comparisons they began; then the longest
// freeze while one of them is appended to twice a second for 5 s. The files
// are written out before the drop. Each count in a window of its own.

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "quiz/diary_line.h"
#include "viewer/diary_model.h"
#include "viewer/diary_window.h"

namespace {

// One run of pupil i as the drill writes it.
QByteArray Line(int i) {
  const int score = i % 42;
  const std::string bytes = quiz::DiaryLine(u"22.12.2026", u"10:00:00", (QStringLiteral("Ученик ") + QString::number(i)).toStdU16String(),
                                            (QStringLiteral("Ваш балл ") + QString::number(score)).toStdU16String(), u"Хорошо");
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Whether Qt's progress dialog came to show.
class ShowSeen : public QObject {
 public:
  bool Seen = false;
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched)) Seen = true;
    return false;
  }
};

struct Figures {
  qint64 allOpenMs = 0;
  qint64 longestFreezeMs = 0;
  qint64 pollFreezeMs = 0;
  int pollComparisons = 0;
  qint64 appendFreezeMs = 0;
  bool progressShown = false;
  int rows = 0;
};

Figures DropFiles(int count, const QString& folder) {
  QByteArray list;
  for (int i = 0; i < count; ++i) {
    const QString path = QDir(folder).filePath(QStringLiteral("d%1.txt").arg(i));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(Line(i)) < 0) std::exit(1);
    list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
  }
  // Written out, as the files on a school's disk are (pages not yet written
  // out may hide a store through a mapping, and have a file compared at
  // every poll until they are).
  ::sync();
  viewer::DiaryWindow window(QDir(folder).filePath(QStringLiteral("own.txt")));
  window.resize(1280, 900);
  window.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);

  Figures out;
  QElapsedTimer since, gap;
  bool opened = false;
  qint64 openedAt = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  // The window's thread answers what is posted to it (input, paints, the
  // parts of the opening) between parts; a ping posted again each time it
  // is taken measures the longest it went without.
  ShowSeen shown;
  qApp->installEventFilter(&shown);
  bool pinging = false;
  bool polling = false, appending = false;
  int comparisonsBefore = 0;
  qint64 appendedAt = 0;
  std::function<void()> ping = [&] {
    qint64& longest = appending ? out.appendFreezeMs : polling ? out.pollFreezeMs : out.longestFreezeMs;
    longest = std::max(longest, gap.restart());
    if (pinging) QMetaObject::invokeMethod(qApp, ping, Qt::QueuedConnection);
  };
  QObject::connect(&tick, &QTimer::timeout, [&] {
    out.progressShown = shown.Seen;
    if (!opened && !window.Opening()) {
      opened = true;
      openedAt = since.elapsed();
    }
    if (opened && !polling && since.elapsed() - openedAt > 3000) {
      polling = true;
      comparisonsBefore = window.Library().ComparisonsBegun();
    }
    if (opened && since.elapsed() - openedAt > 13000 && !appending) {
      out.pollComparisons = window.Library().ComparisonsBegun() - comparisonsBefore;
      appending = true;
    }
    // One of the files appended to twice a second, as the drill does: each
    // append's change event.
    if (appending && since.elapsed() - appendedAt >= 500) {
      appendedAt = since.elapsed();
      QFile f(QDir(folder).filePath(QStringLiteral("d0.txt")));
      if (f.open(QIODevice::Append)) f.write(Line(0));
    }
    if (opened && since.elapsed() - openedAt > 18000) {
      pinging = false;
      QApplication::exit(0);
    }
  });
  QMimeData dropped;
  dropped.setData(QStringLiteral("text/uri-list"), list);
  QTimer::singleShot(0, [&] {
    since.start();
    gap.start();
    tick.start();
    pinging = true;
    QMetaObject::invokeMethod(qApp, ping, Qt::QueuedConnection);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &drop);
  });
  QApplication::exec();
  out.progressShown = shown.Seen;
  out.allOpenMs = openedAt;
  out.rows = window.Table().TotalRows();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1000, 10000};
  for (int count : counts) {
    QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    const Figures f = DropFiles(count, folder.path());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%6d files dropped: all open in %5lld ms, longest freeze %4lld ms, progress dialog %s, rows %d, peak %ld MiB\n",
                count, static_cast<long long>(f.allOpenMs), static_cast<long long>(f.longestFreezeMs),
                f.progressShown ? "shown" : "not shown", f.rows, usage.ru_maxrss / 1024);
    std::printf("%6d files open, 10 s of polls: longest freeze %4lld ms, whole-file comparisons %d\n", count,
                static_cast<long long>(f.pollFreezeMs), f.pollComparisons);
    std::printf("%6d files open, one appended to twice a second for 5 s: longest freeze %4lld ms\n", count,
                static_cast<long long>(f.appendFreezeMs));
    std::fflush(stdout);
    if (f.rows < count) return 1;
  }
  return 0;
}
