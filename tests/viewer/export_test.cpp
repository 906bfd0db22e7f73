// SPDX-License-Identifier: GPL-3.0-or-later
// What leaves the viewer: CSV cells that no spreadsheet runs as a formula,
// the names a save dialog hands on.

#include <QString>

#include <gtest/gtest.h>

#include "support.h"
#include "viewer/export.h"

using namespace viewer;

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
