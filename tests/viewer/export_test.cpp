// SPDX-License-Identifier: GPL-3.0-or-later
// What leaves the viewer: CSV cells that no spreadsheet runs as a formula,
// the table written as CSV in parts, the names a save dialog hands on.

#include <QBuffer>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support.h"
#include "viewer/diary_library.h"
#include "viewer/diary_model.h"
#include "viewer/export.h"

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
