// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What leaves the viewer: the rows the table shows as CSV for a spreadsheet,
// and the summary with the charts as a printed or PDF report.

#include <QByteArray>
#include <QImage>
#include <QString>

class QPagedPaintDevice;

namespace viewer {

class DiaryTableModel;
class SummaryModel;

// A cell as CSV writes it: quoted where it holds a comma, a quote or a line
// break, and with a leading apostrophe where a spreadsheet could take it for
// a formula (it begins with =, +, - or @, also after spaces, or with a tab or
// a carriage return), so that it shows a pupil's name and runs nothing.
QString CsvCell(const QString& text);

// The rows in the table's order, a header row first: UTF-8 with a byte-order
// mark (which tells a spreadsheet the encoding), CR LF line ends.
QByteArray TableCsv(const DiaryTableModel& rows);

// The path with ".suffix" added unless its file name ends in it already (a
// save dialog adds none to a name with a dot of its own, «класс 5.Б»).
QString WithSuffix(const QString& path, const QString& suffix);

// The report's words: what the table shows, the dates it covers, and each
// chart's text.
struct ReportText {
  QString Shown;
  QString Period;
  QString Progress;
  QString Distribution;
};

// The report as HTML: a heading, what the table shows and the dates, the
// summary table (its header row repeated on every page) and the two charts,
// referred to as the images "progress.png" and "distribution.png", each with
// its numbers in words beside it.
QString ReportHtml(const SummaryModel& summary, const ReportText& text);

// Prints the report on a printer or a PDF writer.
void PrintReport(QPagedPaintDevice& device, const SummaryModel& summary, const ReportText& text, const QImage& progress,
                 const QImage& distribution);

}  // namespace viewer
