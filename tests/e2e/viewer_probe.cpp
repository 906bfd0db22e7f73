// SPDX-License-Identifier: GPL-3.0-or-later
// What the Linux viewer makes of diaries, without a window, for comparing
// another build's window with it: the summary's rows (one a line, the
// cells as the summary shows them, tab-separated) on standard output, and
// the table's CSV export into a file.
// Usage: matnat-viewer-probe CSV_OUT DIARY...
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

#include "viewer/diary_library.h"
#include "viewer/diary_model.h"
#include "viewer/export.h"
#include "viewer/summary.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 3) {
    std::fputs("usage: matnat-viewer-probe CSV_OUT DIARY...\n", stderr);
    return 2;
  }
  viewer::DiaryLibrary library;
  for (qsizetype i = 2; i < args.size(); ++i) library.Open(args[i]);
  viewer::DiaryTableModel table(library);
  table.Rebuild();
  viewer::SummaryModel summary;
  summary.SetPupils(viewer::Summarize(table));
  for (int r = 0; r < summary.rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < viewer::SummaryModel::ColumnCount; ++c) cells << summary.Text(r, c);
    std::fputs((cells.join(u'\t') + u'\n').toUtf8().constData(), stdout);
  }
  QFile out(args[1]);
  if (!out.open(QIODevice::WriteOnly) || out.write(viewer::TableCsv(table)) < 0) {
    std::fprintf(stderr, "matnat-viewer-probe: %s: %s\n", qPrintable(args[1]), qPrintable(out.errorString()));
    return 1;
  }
  return 0;
}
