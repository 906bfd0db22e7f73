// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/export.h"

#include <QDateTime>
#include <QLocale>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>

#include "viewer/diary_model.h"
#include "viewer/summary.h"

namespace viewer {

QString CsvCell(const QString& text) {
  QString cell = text;
  if (!cell.isEmpty() && (cell[0] == u'=' || cell[0] == u'+' || cell[0] == u'-' || cell[0] == u'@'))
    cell.prepend(u'\'');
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

QString ReportHtml(const SummaryModel& summary, const QString& shown) {
  const QLocale ru(QLocale::Russian, QLocale::Russia);
  QString html = QStringLiteral(
      "<html><head><meta charset=\"utf-8\"></head><body>"
      "<h2>Дневник результатов</h2>");
  html += QStringLiteral("<p>%1<br>Отчёт составлен %2</p>")
              .arg(shown.toHtmlEscaped(), ru.toString(QDateTime::currentDateTime(), QStringLiteral("dd.MM.yyyy HH:mm")));
  html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>");
  for (int c = 0; c < SummaryModel::ColumnCount; ++c)
    html += QStringLiteral("<th>%1</th>").arg(summary.headerData(c, Qt::Horizontal).toString().toHtmlEscaped());
  html += QStringLiteral("</tr>");
  for (int r = 0; r < summary.rowCount(); ++r) {
    html += QStringLiteral("<tr>");
    for (int c = 0; c < SummaryModel::ColumnCount; ++c)
      html += (c == SummaryModel::NameColumn ? QStringLiteral("<td>%1</td>") : QStringLiteral("<td align=\"right\">%1</td>"))
                  .arg(summary.Text(r, c).toHtmlEscaped());
    html += QStringLiteral("</tr>");
  }
  html += QStringLiteral("</table>");
  if (summary.rowCount() == 0) html += QStringLiteral("<p>Нет ни одной попытки.</p>");
  html += QStringLiteral(
      "<p><img src=\"progress.png\" width=\"640\"></p>"
      "<p><img src=\"distribution.png\" width=\"640\"></p>"
      "</body></html>");
  return html;
}

void PrintReport(QPrinter& printer, const SummaryModel& summary, const QString& shown, const QImage& progress,
                 const QImage& distribution) {
  QTextDocument document;
  document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("progress.png")), progress);
  document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("distribution.png")), distribution);
  document.setHtml(ReportHtml(summary, shown));
  document.print(&printer);
}

}  // namespace viewer
