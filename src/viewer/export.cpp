// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/export.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

#include "viewer/diary_model.h"
#include "viewer/summary.h"

namespace viewer {

namespace {

// Spreadsheets skip leading spaces before a formula, and some take a cell
// that begins with a tab or a carriage return for one as well.
bool LooksLikeFormula(const QString& cell) {
  qsizetype i = 0;
  while (i < cell.size() && cell[i] == u' ') ++i;
  if (i == cell.size()) return false;
  const QChar c = cell[i];
  return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

}  // namespace

QString CsvCell(const QString& text) {
  QString cell = text;
  if (LooksLikeFormula(cell)) cell.prepend(u'\'');
  if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r')) {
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

void PrintReport(QPagedPaintDevice& device, const SummaryModel& summary, const ReportText& text, const QImage& progress,
                 const QImage& distribution) {
  QTextDocument document;
  document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("progress.png")), progress);
  document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("distribution.png")), distribution);
  document.setHtml(ReportHtml(summary, text));
  document.print(&device);
}

}  // namespace viewer
