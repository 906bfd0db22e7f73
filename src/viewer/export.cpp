// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/export.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QTextDocument>
#include <QUrl>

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

QByteArray TableCsv(const DiaryTableModel& rows) {
  QString out;
  auto line = [&out](auto cellOf) {
    for (int c = 0; c < DiaryTableModel::ColumnCount; ++c) {
      if (c) out += u',';
      out += CsvCell(cellOf(c));
    }
    out += QStringLiteral("\r\n");
  };
  line([&rows](int c) { return rows.headerData(c, Qt::Horizontal).toString(); });
  for (int r = 0; r < rows.rowCount(); ++r) line([&rows, r](int c) { return rows.Text(r, c); });
  return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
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
