// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What leaves the viewer: the rows the table shows as CSV for a spreadsheet,
// and the summary with the charts as a printed or PDF report.

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class QPagedPaintDevice;
class QPainter;
class QTextDocument;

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

// The same written as it goes, a part at a time, so that a whole school's
// table is never held as text and the window can answer between the parts:
// the rows the table showed when the writer was made, in that order (rows
// appended meanwhile are not written; a pending line that ended meanwhile
// is left out). Once the table has read every row anew, nothing more is
// written (Stale).
class CsvWriter {
 public:
  explicit CsvWriter(const DiaryTableModel& rows);
  int Total() const { return int(ids_.size()); }
  int Done() const { return done_; }
  bool Finished() const { return headed_ && done_ == Total(); }
  bool Stale() const;
  // The header (the first time), then up to `count` rows; false where the
  // device would not take them or the writer is stale.
  bool WriteSome(QIODevice& out, int count);

 private:
  const DiaryTableModel& rows_;
  std::vector<int> ids_;
  std::uint64_t generation_;
  int done_ = 0;
  bool headed_ = false;
};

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

// The report printed on a printer or a PDF writer a page at a time, so that
// the window can answer between the pages: the report's HTML (ReportHtml)
// with its two charts, on the pages QTextDocument::print gives it (2 cm of
// margin, the page's number at its foot; a printer's dialog may choose some
// of them). A PDF writer writes each page as it is done, so a report is
// never held whole.
class ReportPrinter {
 public:
  ReportPrinter(QPagedPaintDevice& device, const QString& html, const QImage& progress, const QImage& distribution);
  ~ReportPrinter();
  ReportPrinter(const ReportPrinter&) = delete;
  ReportPrinter& operator=(const ReportPrinter&) = delete;
  // Begins painting on the device and lays the report out on its pages;
  // false where the device cannot be painted on. LayOutSome does a step of
  // it (kLayOutSteps in all), LayOut all that is left.
  static constexpr int kLayOutSteps = 3;
  bool LayOutSome();
  bool LayOut();
  bool LaidOut() const { return laidOut_; }
  // The pages to go through, once laid out, and those gone through.
  int Total() const { return last_ < first_ ? 0 : last_ - first_ + 1; }
  int Done() const { return next_ - first_; }
  bool Finished() const { return laidOut_ && next_ > last_; }
  // Up to `count` more pages; false where the device would begin no new one.
  bool PrintSome(int count);
  // Ends painting, which the device takes as the document's end (a PDF
  // writer writes what ends the file); false where it could not.
  bool End();

 private:
  void PrintPage(int page);

  QPagedPaintDevice& device_;
  std::unique_ptr<QTextDocument> document_;
  QTextDocument* paged_ = nullptr;  // the copy laid out on the device's pages
  std::unique_ptr<QPainter> painter_;
  QRectF body_;
  QPointF pageNumberAt_;
  bool laidOut_ = false;
  int step_ = 0;
  int first_ = 1, last_ = 0, next_ = 1;
};

}  // namespace viewer
