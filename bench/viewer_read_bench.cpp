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

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: matnat-diary-read-bench FILE [--phases]\n", stderr);
    return 2;
  }
  QElapsedTimer clock;
  clock.start();
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const QByteArray bytes = file.readAll();
  const double readMs = clock.nsecsElapsed() / 1e6;
  if (argc < 3 || std::strcmp(argv[2], "--phases") != 0) return bytes.isEmpty() ? 1 : 0;

  QCoreApplication app(argc, argv);
  clock.restart();
  viewer::DiaryLibrary library(nullptr, 0, false);
  library.Open(file.fileName());
  const double openMs = clock.nsecsElapsed() / 1e6;
  clock.restart();
  viewer::DiaryTableModel table(library);
  table.Rebuild();
  table.sort(viewer::DiaryTableModel::DateColumn, Qt::AscendingOrder);
  const double tableMs = clock.nsecsElapsed() / 1e6;
  clock.restart();
  const auto pupils = viewer::Summarize(table);
  const double summaryMs = clock.nsecsElapsed() / 1e6;
  // What an appended line costs the summary: its pupil summed up again.
  clock.restart();
  const QStringList one{pupils.empty() ? QString() : pupils.front().Key};
  const auto again = viewer::Summarize(table, one);
  const double pupilMs = clock.nsecsElapsed() / 1e6;
  // A keystroke in the name filter: the table filtered, the summary of what
  // it shows.
  clock.restart();
  table.SetFilter(viewer::RowFilter{QStringLiteral("А"), {}, {}});
  const double filterMs = clock.nsecsElapsed() / 1e6;
  clock.restart();
  const auto filtered = viewer::Summarize(table);
  const double filteredSummaryMs = clock.nsecsElapsed() / 1e6;
  clock.restart();
  table.sort(viewer::DiaryTableModel::ScoreColumn, Qt::DescendingOrder);
  const double sortMs = clock.nsecsElapsed() / 1e6;

  // A line appended and taken: the file read from where it was, the row
  // inserted in the table, its pupil summed up again (a copy of the file,
  // so that the file named stays as it is).
  const QString copy = file.fileName() + QStringLiteral(".bench-append");
  QFile::remove(copy);
  QFile::copy(file.fileName(), copy);
  viewer::DiaryLibrary appended(nullptr, 3600 * 1000, false);
  appended.Open(copy);
  viewer::DiaryTableModel growing(appended);
  growing.Rebuild();
  growing.sort(viewer::DiaryTableModel::DateColumn, Qt::AscendingOrder);
  viewer::SummaryModel summary;
  summary.SetPupils(viewer::Summarize(growing));
  QObject::connect(&growing, &viewer::DiaryTableModel::PupilsTouched, [&](const QStringList& keys) {
    summary.UpdatePupils(viewer::Summarize(growing, keys), keys);
  });
  std::vector<double> appends;
  for (int i = 0; i < 9; ++i) {
    QFile out(copy);
    out.open(QIODevice::Append);
    out.write("31.05.2027; 15:00:00; \xc0\xed\xff, \xc2\xe0\xf8 \xe1\xe0\xeb\xeb 33. \xd5\xee\xf0\xee\xf8\xee\r\n");
    out.close();
    clock.restart();
    appended.RefreshAll();
    appends.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::sort(appends.begin(), appends.end());
  const double appendMs = appends[appends.size() / 2];
  QFile::remove(copy);
  std::printf("%lld bytes, %d rows: bytes read %.1f ms; opened and read as lines %.1f ms; "
              "table sorted by date %.1f ms; summary of %zu pupils %.1f ms, of one again (%zu runs) %.1f ms; a line appended, taken by the table and the summary %.1f ms (median of 9); "
              "a filter keystroke: the table %.1f ms, the summary of %zu pupils %.1f ms; sort by score %.1f ms\n",
              static_cast<long long>(bytes.size()), table.TotalRows(), readMs, openMs, tableMs, pupils.size(),
              summaryMs, again.empty() ? size_t(0) : again.front().Runs.size(), pupilMs, appendMs, filterMs,
              filtered.size(), filteredSummaryMs, sortMs);
  return 0;
}
