// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/export.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QPageRanges>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

#include <algorithm>

#include "viewer/diary_model.h"
#include "viewer/summary.h"

namespace viewer {

namespace {

// Spreadsheets skip leading spaces before a formula, and some take a cell
// that begins with a tab or a carriage return for one as well.
bool LooksLikeFormula(const QString& cell) {
  // Only plain spaces are skipped, so a tab or carriage return standing after them is still
  // tested: "  =1" stops at i = 2 and counts as a formula.
  qsizetype i = 0;
  while (i < cell.size() && cell[i] == u' ') ++i;
  // An empty cell or one of spaces only has no character left to test, and cell[i] would be out of
  // range.
  if (i == cell.size()) return false;
  const QChar c = cell[i];
  return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

}  // namespace

// The apostrophe goes in before the quoting, so it ends up inside the quotes: =A1,"x" becomes
// "'=A1,""x""". A text such as -5 gets the apostrophe too.
QString CsvCell(const QString& text) {
  QString cell = text;
  if (LooksLikeFormula(cell)) cell.prepend(u'\'');
  if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r')) {
    // Inner quotes are doubled before the outer pair is added; the other way round the enclosing
    // quotes would be doubled as well.
    cell.replace(u'"', QStringLiteral("\"\""));
    cell = u'"' + cell + u'"';
  }
  return cell;
}

namespace {

void AddCsvLine(QString& out, const auto& cellOf) {
  for (int c = 0; c < DiaryTableModel::ColumnCount; ++c) {
    if (c) out += u',';
    out += CsvCell(cellOf(c));
  }
  out += QStringLiteral("\r\n");
}

}  // namespace

CsvWriter::CsvWriter(const DiaryTableModel& rows) : rows_(rows), ids_(rows.ShownIds()), generation_(rows.Generation()) {}

bool CsvWriter::Stale() const { return rows_.Generation() != generation_; }

bool CsvWriter::WriteSome(QIODevice& out, int count) {
  if (Stale()) return false;
  QString text;
  if (!headed_) {
    text += QChar(0xFEFF);
    AddCsvLine(text, [this](int c) { return rows_.headerData(c, Qt::Horizontal).toString(); });
  }
  const int end = std::min(Total(), done_ + std::max(count, 0));
  for (int k = done_; k < end; ++k) {
    const int id = ids_[std::size_t(k)];
    if (rows_.LiveById(id)) AddCsvLine(text, [this, id](int c) { return rows_.TextById(id, c); });
  }
  const QByteArray bytes = text.toUtf8();
  if (out.write(bytes) != bytes.size()) return false;
  headed_ = true;
  done_ = end;
  return true;
}

QByteArray TableCsv(const DiaryTableModel& rows) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  CsvWriter writer(rows);
  writer.WriteSome(buffer, writer.Total());
  return bytes;
}

QString WithSuffix(const QString& path, const QString& suffix) {
  // Any other ending is part of the name («класс 5.Б»).
  const QString name = QFileInfo(path).fileName();
  if (name.isEmpty() || QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0) return path;
  return path.endsWith(u'.') ? path + suffix : path + u'.' + suffix;
}

QString ReportHtml(const SummaryModel& summary, const ReportText& text) {
  const QLocale ru(QLocale::Russian, QLocale::Russia);
  QString html = QStringLiteral(
      "<html><head><meta charset=\"utf-8\"></head><body>"
      "<h2>Дневник результатов</h2>");
  // One arg call fills all three places at once; chained calls would take a "%2" inside the shown
  // text for a placeholder.
  html += QStringLiteral("<p>%1<br>%2<br>Отчёт составлен %3</p>")
              .arg(text.Shown.toHtmlEscaped(), text.Period.toHtmlEscaped(),
                   ru.toString(QDateTime::currentDateTime(), QStringLiteral("dd.MM.yyyy HH:mm")));
  // A header row in <thead> is repeated at the top of every page.
  html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr>");
  for (int c = 0; c < SummaryModel::ColumnCount; ++c)
    html += QStringLiteral("<th>%1</th>").arg(summary.headerData(c, Qt::Horizontal).toString().toHtmlEscaped());
  html += QStringLiteral("</tr></thead><tbody>");
  for (int r = 0; r < summary.rowCount(); ++r) {
    html += QStringLiteral("<tr>");
    for (int c = 0; c < SummaryModel::ColumnCount; ++c)
      html += (c == SummaryModel::NameColumn ? QStringLiteral("<td>%1</td>") : QStringLiteral("<td align=\"right\">%1</td>"))
                  .arg(summary.Text(r, c).toHtmlEscaped());
    html += QStringLiteral("</tr>");
  }
  html += QStringLiteral("</tbody></table>");
  if (summary.rowCount() == 0) html += QStringLiteral("<p>Нет ни одной попытки.</p>");
  html += QStringLiteral("<p><img src=\"progress.png\" width=\"640\"></p><p>%1</p>").arg(text.Progress.toHtmlEscaped());
  html += QStringLiteral("<p><img src=\"distribution.png\" width=\"640\"></p><p>%1</p>")
              .arg(text.Distribution.toHtmlEscaped());
  html += QStringLiteral("</body></html>");
  return html;
}

namespace {

// The resolution a text document is laid out for where it has no device of
// its own, as Qt reckons it: the main screen's, 96 where the application
// asks for that, 100 with no screen.
qreal ScreenDpi(Qt::Orientation orientation) {
  if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi)) return 96;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    return qRound(orientation == Qt::Horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY());
  return 100;
}

}  // namespace

ReportPrinter::ReportPrinter(QPagedPaintDevice& device, const QString& html, const QImage& progress,
                             const QImage& distribution)
    : device_(device), document_(std::make_unique<QTextDocument>()), painter_(std::make_unique<QPainter>()) {
  document_->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("progress.png")), progress);
  document_->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("distribution.png")), distribution);
  document_->setHtml(html);
}

ReportPrinter::~ReportPrinter() { End(); }

// What QTextDocument::print does before its first page, for a document
// with no page size of its own: a copy of it laid out on the device's pages
// with 2 cm of margin, and the place of the page's number below them. In
// three steps: the copy (whose page size is null meanwhile, so that setting
// its margins lays nothing out), its page size, the layout's end.
bool ReportPrinter::LayOutSome() {
  if (step_ == 0) {
    const QMarginsF margins = device_.pageLayout().margins(QPageLayout::Millimeter);
    if (margins.left() == 0 && margins.right() == 0 && margins.top() == 0 && margins.bottom() == 0)
      device_.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);
    if (!painter_->begin(&device_)) return false;
    paged_ = document_->clone(document_.get());
    paged_->setPageSize(QSizeF(0, 0));
    paged_->documentLayout()->setPaintDevice(painter_->device());
    const qreal dpiX = ScreenDpi(Qt::Horizontal), dpiY = ScreenDpi(Qt::Vertical);
    const qreal scaleX = qreal(device_.logicalDpiX()) / dpiX, scaleY = qreal(device_.logicalDpiY()) / dpiY;
    const int marginX = int((2 / 2.54) * dpiX), marginY = int((2 / 2.54) * dpiY);
    QTextFrameFormat frame = paged_->rootFrame()->frameFormat();
    frame.setLeftMargin(marginX);
    frame.setRightMargin(marginX);
    frame.setTopMargin(marginY);
    frame.setBottomMargin(marginY);
    paged_->rootFrame()->setFrameFormat(frame);
    const int deviceDpiY = painter_->device()->logicalDpiY();
    body_ = QRectF(0, 0, device_.width(), device_.height());
    pageNumberAt_ = QPointF(body_.width() - marginX * scaleX, body_.height() - marginY * scaleY +
                                                                  QFontMetrics(paged_->defaultFont(), painter_->device()).ascent() +
                                                                  5 * deviceDpiY / 72.0);
  } else if (step_ == 1) {
    paged_->setPageSize(body_.size());
  } else if (step_ == 2) {
    const QPageRanges ranges = device_.pageRanges();
    first_ = ranges.firstPage();
    last_ = ranges.lastPage();
    const int pages = paged_->pageCount();
    if (first_ == 0 && last_ == 0) {
      first_ = 1;
      last_ = pages;
    }
    first_ = std::max(1, first_);
    last_ = std::min(pages, last_);
    next_ = first_;
    laidOut_ = true;
  }
  ++step_;
  return true;
}

bool ReportPrinter::LayOut() {
  while (!laidOut_)
    if (!LayOutSome()) return false;
  return true;
}

bool ReportPrinter::PrintSome(int count) {
  if (!laidOut_ || !painter_->isActive()) return false;
  const QPageRanges ranges = device_.pageRanges();
  for (int k = 0; k < count && next_ <= last_; ++k) {
    // A page chosen in a printer's dialog is drawn; one left out, blank.
    if (next_ > first_ && !device_.newPage()) return false;
    if (ranges.isEmpty() || ranges.contains(next_)) PrintPage(next_);
    ++next_;
  }
  return true;
}

// One page as QTextDocument::print draws it: its part of the laid out
// copy, black text whatever the palette, and its number at the foot.
void ReportPrinter::PrintPage(int page) {
  QPainter& p = *painter_;
  p.save();
  p.translate(body_.left(), body_.top() - (page - 1) * body_.height());
  const QRectF view(0, (page - 1) * body_.height(), body_.width(), body_.height());
  QAbstractTextDocumentLayout::PaintContext context;
  p.setClipRect(view);
  context.clip = view;
  context.palette.setColor(QPalette::Text, Qt::black);
  paged_->documentLayout()->draw(&p, context);
  p.setClipping(false);
  p.setFont(QFont(paged_->defaultFont()));
  const QString number = QString::number(page);
  p.drawText(qRound(pageNumberAt_.x() - p.fontMetrics().horizontalAdvance(number)), qRound(pageNumberAt_.y() + view.top()),
             number);
  p.restore();
}

bool ReportPrinter::End() { return !painter_->isActive() || painter_->end(); }

}  // namespace viewer
