// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-diary-read-bench FILE [--phases]: reads FILE's bytes and exits, the
// least any viewer start-up must do. With --phases it goes on as the viewer
// does and prints each step's time: the bytes, the file opened and read as
// diary lines, the table model sorted by date, the summary.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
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
  std::printf("%lld bytes, %d rows: bytes read %.1f ms; opened and read as lines %.1f ms; "
              "table sorted by date %.1f ms; summary of %zu pupils %.1f ms\n",
              static_cast<long long>(bytes.size()), table.TotalRows(), readMs, openMs, tableMs, pupils.size(),
              summaryMs);
  return 0;
}
