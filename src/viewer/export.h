// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What leaves the viewer: the rows the table shows as CSV for a spreadsheet,
// and the summary with the charts as a printed or PDF report.

#include <QByteArray>
#include <QImage>
#include <QString>

class QPrinter;

namespace viewer {

class DiaryTableModel;
class SummaryModel;

// A cell as CSV writes it: quoted where it holds a comma, a quote or a line
// break, and with a leading apostrophe where it begins with =, +, - or @, so
// that a spreadsheet shows a pupil's name and does not run it as a formula.
QString CsvCell(const QString& text);

// The rows in the table's order, a header row first: UTF-8 with a byte-order
// mark (which tells a spreadsheet the encoding), CR LF line ends.
QByteArray TableCsv(const DiaryTableModel& rows);

// The report as HTML: a heading, what the table shows, the summary table and
// the two charts, referred to as the images "progress.png" and
// "distribution.png".
QString ReportHtml(const SummaryModel& summary, const QString& shown);

// Prints the report (to paper, or to PDF when the printer is set so).
void PrintReport(QPrinter& printer, const SummaryModel& summary, const QString& shown, const QImage& progress,
                 const QImage& distribution);

}  // namespace viewer
