// SPDX-License-Identifier: GPL-3.0-or-later
// What leaves the viewer: CSV cells that no spreadsheet runs as a formula,
// the table written as CSV in parts, the names a save dialog hands on, the
// report printed a page at a time.

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPageRanges>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "support.h"
#include "viewer/diary_library.h"
#include "viewer/diary_model.h"
#include "viewer/export.h"
#include "viewer/summary.h"

using namespace viewer;
using namespace viewer_test;

// A cell is quoted where it holds a comma, a quote or a line break, and
// guarded where a spreadsheet would run it as a formula: after = + - @ at
// its start, also after leading spaces, and some spreadsheets after a tab or
// a carriage return at the start of a cell.
TEST(Export, CsvCellsAreQuotedAndGuarded) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"Аня", u"Аня"},
      {u"=1+2", u"'=1+2"},
      {u"+7 900", u"'+7 900"},
      {u"-5", u"'-5"},
      {u"@SUM(A1)", u"'@SUM(A1)"},
      {u"a=b", u"a=b"},
      {u"Иванов, Петя", u"\"Иванов, Петя\""},
      {u"=a,b", u"\"'=a,b\""},
      {u"say \"hi\"", u"\"say \"\"hi\"\"\""},
      {u"two\nlines", u"\"two\nlines\""},
      {u"", u""},
      {u"\t=1+2", u"'\t=1+2"},
      {u"\tАня", u"'\tАня"},
      {u"\r=1+2", u"\"'\r=1+2\""},
      {u"  =1+2", u"'  =1+2"},
      {u" +7 900", u"' +7 900"},
      {u"   -5", u"'   -5"},
      {u" @SUM(A1)", u"' @SUM(A1)"},
      {u"  Аня", u"  Аня"},
      {u"   ", u"   "},
      {u"Аня\t=1", u"Аня\t=1"},
      {u" , =1", u"\" , =1\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CsvCell(QString::fromUtf16(c.in)), QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
}

TEST(Export, ATypedNameWithoutSuffixGetsOne) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/tmp/report", "/tmp/report.csv"},
      {"/tmp/report.csv", "/tmp/report.csv"},
      {"/tmp/report.CSV", "/tmp/report.CSV"},
      {"/tmp/report.txt", "/tmp/report.txt.csv"},
      {"/tmp/класс 5.Б", "/tmp/класс 5.Б.csv"},
      {"/tmp/итоги 2026.12", "/tmp/итоги 2026.12.csv"},
      {"/tmp/report.", "/tmp/report.csv"},
      {"/tmp/v1.0/report", "/tmp/v1.0/report.csv"},
      {"report", "report.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithSuffix(QString::fromUtf8(c.in), QStringLiteral("csv")), QString::fromUtf8(c.out));
}

// The CSV written in parts, with lines appended to the file between the
// parts (sorted by score, they land among the rows already written and yet
// to come) and the pending last line ending meanwhile: the same bytes as the
// table written at once when the writer began, but for the pending line
// where it was no longer there when its part came. Once the file is read anew, nothing more is
// written.
TEST(Export, TheCsvWrittenInPartsIsTheTableAsItWasWhenItBegan) {
  for (const int part : {1, 7, 1000}) {
    SCOPED_TRACE(testing::Message() << part << " rows a part");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("class.txt"));
    QByteArray bytes;
    const QString names[] = {QStringLiteral("Аня"), QStringLiteral("Боря, \"Б\""), QStringLiteral("=Вера")};
    for (int i = 0; i < 40; ++i) bytes += RunLine(QStringLiteral("%1.09.2026").arg(1 + i % 28, 2, 10, QChar(u'0')), QStringLiteral("9:00:00"), names[i % 3], (i * 7) % 41);
    bytes += "not a diary line\r\n";
    const QByteArray torn = RunLine(QStringLiteral("30.09.2026"), QStringLiteral("9:00:00"), names[0], 20);
    Write(path, bytes + torn.left(20));
    DiaryLibrary library(nullptr, 3600 * 1000, false);
    library.Open(path);
    DiaryTableModel model(library);
    model.Rebuild();
    model.sort(DiaryTableModel::ScoreColumn, Qt::DescendingOrder);
    const QByteArray whole = TableCsv(model);
    ASSERT_TRUE(whole.startsWith("\xEF\xBB\xBF\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0,"));  // the mark, «Дата»
    ASSERT_EQ(whole.count("\r\n"), 1 + model.rowCount());
    // The pending line's row, which the end of the line takes away.
    QList<QByteArray> lines = whole.split('\n');
    const auto pending = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains("строка дописывается"); });
    ASSERT_NE(pending, lines.end());
    lines.erase(pending);
    const QByteArray withoutPending = lines.join('\n');

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    CsvWriter writer(model);
    EXPECT_EQ(writer.Total(), model.rowCount());
    ASSERT_TRUE(writer.WriteSome(buffer, part));
    Append(path, torn.mid(20) + RunLine(QStringLiteral("01.10.2026"), QStringLiteral("9:00:00"), names[1], 40) +
                     RunLine(QStringLiteral("02.10.2026"), QStringLiteral("9:00:00"), names[2], 0) +
                     RunLine(QStringLiteral("03.10.2026"), QStringLiteral("9:00:00"), names[0], 21));
    library.RefreshAll();
    ASSERT_EQ(model.rowCount(), writer.Total() + 3);
    while (!writer.Finished()) ASSERT_TRUE(writer.WriteSome(buffer, part));
    EXPECT_EQ(writer.Done(), writer.Total());
    // The pending line's row comes last (no score): written before the
    // append only where the first part took every row.
    EXPECT_EQ(out, part < writer.Total() ? withoutPending : whole);
    EXPECT_FALSE(writer.Stale());

    // A file read anew (cut short) ends the next writer's parts.
    CsvWriter late(model);
    ASSERT_TRUE(late.WriteSome(buffer, 3));
    Write(path, bytes.left(200));
    library.RefreshAll();
    const qint64 written = buffer.size();
    EXPECT_TRUE(late.Stale());
    EXPECT_FALSE(late.WriteSome(buffer, 3));
    EXPECT_FALSE(late.Finished());
    EXPECT_EQ(buffer.size(), written);
  }
}

namespace {

// A chart's stand-in: a picture with something in every part of it.
QImage Picture(QSize size, QRgb colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(QColor(colour), 5));
  for (int x = 0; x < size.width(); x += 40) p.drawLine(x, 0, size.width() - x, size.height());
  p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QStringLiteral("Баллы по датам"));
  return image;
}

// A PDF without the moment it was made.
QByteArray Timeless(QByteArray pdf) {
  const QRegularExpression made(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
  return QString::fromLatin1(pdf).replace(made, QStringLiteral("/CreationDate ()")).toLatin1();
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The report printed a page at a time is the very file that
// QTextDocument::print makes of it at once, byte for byte but the moment it
// was made: on a PDF writer, on a printer at its resolution, and on the
// pages a printer's dialog chose (blank for a page left out in between).
TEST(Export, TheReportPrintedPageByPageIsTheOnePrintedAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("class.txt"));
  QByteArray bytes;
  for (int i = 0; i < 300; ++i)
    bytes += RunLine(QStringLiteral("%1.09.2026").arg(1 + i % 28, 2, 10, QChar(u'0')), QStringLiteral("9:00:00"),
                     QStringLiteral("Ученик %1 <b>&amp;").arg(i, 3, 10, QChar(u'0')), i % 41);
  Write(path, bytes);
  DiaryLibrary library(nullptr, 3600 * 1000, false);
  library.Open(path);
  DiaryTableModel rows(library);
  rows.Rebuild();
  SummaryModel summary;
  summary.SetPupils(Summarize(rows));
  ASSERT_EQ(summary.rowCount(), 300);
  const QString html = ReportHtml(summary, ReportText{QStringLiteral("Показаны: все ученики. Файлов: 1."),
                                                      QStringLiteral("Даты: с 01.09.2026 по 28.09.2026."),
                                                      QStringLiteral("Ученик 000: попыток 1"), QStringLiteral("0–12 — 3")});
  const QImage progress = Picture(QSize(1000, 520), qRgb(200, 0, 0)), distribution = Picture(QSize(1000, 460), qRgb(0, 0, 200));

  struct Device {
    const char* what;
    std::function<std::unique_ptr<QPagedPaintDevice>(const QString& file)> make;
    int pages;  // gone through
  };
  const Device devices[] = {
      {"PDF writer",
       [](const QString& file) {
         auto pdf = std::make_unique<QPdfWriter>(file);
         pdf->setTitle(QStringLiteral("Дневник"));
         pdf->setCreator(QStringLiteral("matnat-diary"));
         pdf->setPageSize(QPageSize(QPageSize::A4));
         return std::unique_ptr<QPagedPaintDevice>(std::move(pdf));
       },
       0},
      {"printer",
       [](const QString& file) {
         auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
         printer->setOutputFormat(QPrinter::PdfFormat);
         printer->setOutputFileName(file);
         return std::unique_ptr<QPagedPaintDevice>(std::move(printer));
       },
       0},
      {"printer, pages 2 and 4",
       [](const QString& file) {
         auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
         printer->setOutputFormat(QPrinter::PdfFormat);
         printer->setOutputFileName(file);
         QPageRanges ranges;
         ranges.addPage(2);
         ranges.addPage(4);
         printer->setPageRanges(ranges);
         return std::unique_ptr<QPagedPaintDevice>(std::move(printer));
       },
       3},
  };
  for (const Device& device : devices) {
    SCOPED_TRACE(device.what);
    const QString atOnce = dir.filePath(QStringLiteral("at once.pdf")), inParts = dir.filePath(QStringLiteral("in parts.pdf"));
    {
      const std::unique_ptr<QPagedPaintDevice> out = device.make(atOnce);
      QTextDocument document;
      document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("progress.png")), progress);
      document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("distribution.png")), distribution);
      document.setHtml(html);
      document.print(out.get());
    }
    int pages = 0;
    {
      const std::unique_ptr<QPagedPaintDevice> out = device.make(inParts);
      ReportPrinter report(*out, html, progress, distribution);
      EXPECT_FALSE(report.Finished());
      // Laid out in steps with the event loop between them, as the window
      // does (the layout's own timer runs there).
      for (int step = 0; step < ReportPrinter::kLayOutSteps; ++step) {
        EXPECT_FALSE(report.LaidOut());
        ASSERT_TRUE(report.LayOutSome());
        QCoreApplication::processEvents();
      }
      ASSERT_TRUE(report.LaidOut());
      pages = report.Total();
      while (!report.Finished()) {
        const int done = report.Done();
        ASSERT_TRUE(report.PrintSome(1));
        ASSERT_EQ(report.Done(), done + 1);
      }
      EXPECT_TRUE(report.End());
    }
    if (device.pages) EXPECT_EQ(pages, device.pages);
    else EXPECT_GE(pages, 5);
    const QByteArray whole = ReadFile(atOnce);
    ASSERT_TRUE(whole.startsWith("%PDF-"));
    EXPECT_TRUE(Timeless(ReadFile(inParts)) == Timeless(whole)) << "the two files differ";
  }
}
