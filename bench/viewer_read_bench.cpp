// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-diary-read-bench FILE [--phases]: reads FILE's bytes and exits, the
// least any viewer start-up must do. With --phases it goes on as the viewer
// does and prints each step's time: the bytes, the file opened and read as
// diary lines, the table model sorted by date, the summary.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstring>

#include "viewer/diary_library.h"
#include "viewer/diary_model.h"
#include "viewer/summary.h"

namespace {

// Milliseconds of a step.
template <typename Step>
double Timed(Step step) {
  QElapsedTimer clock;
  clock.start();
  step();
  return double(clock.nsecsElapsed()) / 1e6;
}

// Opens `path` and waits until the library has its rows.
void OpenWhole(viewer::DiaryLibrary& library, const QString& path) {
  library.Open(path);
  while (library.ReadingCount() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The steps of the start-up, then a keystroke in the name filter (the
// table filtered, the summary of what it shows) and a sort by score.
void Phases(const QString& path, qint64 bytes, double readMs) {
  viewer::DiaryLibrary library(nullptr, 0, false);
  // A large file is read on a thread as it opens: the step ends when its
  // rows are in.
  const double openMs = Timed([&] { OpenWhole(library, path); });
  viewer::DiaryTableModel table(library);
  const double tableMs = Timed([&] {
    table.Rebuild();
    table.sort(viewer::DiaryTableModel::DateColumn, Qt::AscendingOrder);
  });
  std::vector<viewer::PupilSummary> pupils, again, filtered;
  const double summaryMs = Timed([&] { pupils = viewer::Summarize(table); });
  // What an appended line costs the summary: its pupil summed up again.
  const QStringList one{pupils.empty() ? QString() : pupils.front().Key};
  const double pupilMs = Timed([&] { again = viewer::Summarize(table, one); });
  const double filterMs = Timed([&] { table.SetFilter(viewer::RowFilter{QStringLiteral("А"), {}, {}}); });
  const double filteredMs = Timed([&] { filtered = viewer::Summarize(table); });
  const double sortMs = Timed([&] { table.sort(viewer::DiaryTableModel::ScoreColumn, Qt::DescendingOrder); });
  std::printf("%lld bytes, %d rows: bytes read %.1f ms; opened and read as lines %.1f ms; table sorted by date "
              "%.1f ms; summary of %zu pupils %.1f ms, of one again (%zu runs) %.1f ms; a filter keystroke: the "
              "table %.1f ms, the summary of %zu pupils %.1f ms; sort by score %.1f ms; ",
              static_cast<long long>(bytes), table.TotalRows(), readMs, openMs, tableMs, pupils.size(), summaryMs,
              again.empty() ? std::size_t(0) : again.front().Runs.size(), pupilMs, filterMs, filtered.size(),
              filteredMs, sortMs);
}

// A line appended and taken: the file read from where it was, the row
// inserted in the table, its pupil summed up again; on a copy of the file,
// so that the file named stays as it is. The median of nine, in ms.
double Appends(const QString& path) {
  const QString copy = path + QStringLiteral(".bench-append");
  QFile::remove(copy);
  QFile::copy(path, copy);
  viewer::DiaryLibrary library(nullptr, 3600 * 1000, false);
  OpenWhole(library, copy);
  viewer::DiaryTableModel table(library);
  table.Rebuild();
  table.sort(viewer::DiaryTableModel::DateColumn, Qt::AscendingOrder);
  viewer::SummaryModel summary;
  summary.SetPupils(viewer::Summarize(table));
  QObject::connect(&table, &viewer::DiaryTableModel::PupilsTouched, [&](const QStringList& keys) {
    summary.UpdatePupils(viewer::Summarize(table, keys), keys);
  });
  std::vector<double> appends;
  for (int i = 0; i < 9; ++i) {
    QFile out(copy);
    out.open(QIODevice::Append);
    out.write("31.05.2027; 15:00:00; \xc0\xed\xff, \xc2\xe0\xf8 \xe1\xe0\xeb\xeb 33. \xd5\xee\xf0\xee\xf8\xee\r\n");
    out.close();
    appends.push_back(Timed([&] { library.RefreshAll(); }));
  }
  QFile::remove(copy);
  std::sort(appends.begin(), appends.end());
  return appends[appends.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: matnat-diary-read-bench FILE [--phases]\n", stderr);
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  QByteArray bytes;
  const double readMs = Timed([&] {
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  });
  if (!file.isOpen()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  if (argc < 3 || std::strcmp(argv[2], "--phases") != 0) return bytes.isEmpty() ? 1 : 0;
  const qint64 size = bytes.size();
  bytes = QByteArray();
  QCoreApplication app(argc, argv);
  Phases(file.fileName(), size, readMs);
  std::printf("a line appended, taken by the table and the summary %.1f ms (median of 9)\n", Appends(file.fileName()));
  return 0;
}
