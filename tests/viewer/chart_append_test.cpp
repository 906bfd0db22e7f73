// SPDX-License-Identifier: GPL-3.0-or-later
// Lines appended while the window is open: the progress chart takes a
// charted pupil's new runs into the chart it shows, and what it then shows
// (points, marks, axes, bands, legend, the text for a screen reader) and the
// summary are those of a window opened afresh on the same lines.

#include <QAbstractAxis>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPen>
#include <QTemporaryDir>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support.h"
#include "viewer/diary_window.h"

using namespace viewer;
using namespace viewer_test;

namespace {

// Seventeen significant digits are enough to tell any two different doubles apart, so a point that
// moved by the last bit gives another text. The default of six digits would let such a shift pass.
QString Number(double v) { return QString::number(v, 'g', 17); }

QString PenText(const QPen& pen) {
  return QStringLiteral("pen %1 %2 %3").arg(pen.color().name(QColor::HexArgb)).arg(Number(pen.widthF())).arg(int(pen.style()));
}

// The count leads the text, so a point too many or too few shows at the start of the line, ahead
// of the coordinates.
QString PointsText(const QXYSeries* s) {
  QStringList points;
  for (const QPointF& p : s->points()) points << Number(p.x()) + u',' + Number(p.y());
  return QStringLiteral("%1 points: %2").arg(s->count()).arg(points.join(u' '));
}

// All that the chart shows, a line each, its layout included.
QStringList Shown(QChart* chart) {
  // Markers, axes and series are written in the order the chart lists them, so the same items in
  // another order count as a difference too.
  QStringList out;
  out << QStringLiteral("title ") + chart->title();
  const QRectF area = chart->plotArea();
  out << QStringLiteral("plot %1 %2 %3 %4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
  out << QStringLiteral("legend %1 %2").arg(chart->legend()->isVisible()).arg(int(chart->legend()->alignment()));
  for (QLegendMarker* m : chart->legend()->markers())
    out << QStringLiteral("marker %1 %2").arg(m->label()).arg(m->isVisible());
  for (QAbstractAxis* a : chart->axes()) {
    QString text = QStringLiteral("axis %1 %2 title «%3» %4 labels %5")
                       .arg(int(a->alignment()))
                       .arg(int(a->type()))
                       .arg(a->titleText())
                       .arg(a->isTitleVisible())
                       .arg(a->labelsVisible());
    // The cast gives null for an axis of another type, so an axis gets the range text of its own
    // kind and no other. Times go in as milliseconds, free of the label format, which is written
    // beside them.
    if (auto* x = qobject_cast<QDateTimeAxis*>(a))
      text += QStringLiteral(" %1 from %2 to %3 ticks %4")
                  .arg(x->format())
                  .arg(x->min().toMSecsSinceEpoch())
                  .arg(x->max().toMSecsSinceEpoch())
                  .arg(x->tickCount());
    if (auto* y = qobject_cast<QValueAxis*>(a))
      text += QStringLiteral(" %1 from %2 to %3 ticks %4").arg(y->labelFormat()).arg(y->min()).arg(y->max()).arg(y->tickCount());
    out << text;
  }
  for (QAbstractSeries* s : chart->series()) {
    QString text = QStringLiteral("series %1 «%2» axes %3").arg(int(s->type())).arg(s->name()).arg(s->attachedAxes().size());
    // A band is an area between two line series. Those edges are reached through the band itself,
    // so their points are written here along with its fill and outline.
    if (auto* band = qobject_cast<QAreaSeries*>(s))
      text += QStringLiteral(" colour %1 %2 upper %3 lower %4")
                  .arg(band->color().name(QColor::HexArgb), PenText(band->pen()), PointsText(band->upperSeries()),
                       PointsText(band->lowerSeries()));
    if (auto* line = qobject_cast<QLineSeries*>(s))
      text += QStringLiteral(" %1 marks %2 %3").arg(PenText(line->pen())).arg(line->pointsVisible()).arg(PointsText(line));
    out << text;
  }
  return out;
}

// Compares the two descriptions line by line. The sizes must agree first, since the loop uses one
// index for both lists; on a mismatch the assertion leaves this function, though the caller goes
// on.
void ExpectSameCharts(QChart* appended, QChart* fresh) {
  const QStringList a = Shown(appended), f = Shown(fresh);
  ASSERT_EQ(a.size(), f.size()) << a.join(u'\n').left(4000).toStdString() << "\n---\n" << f.join(u'\n').left(4000).toStdString();
  for (qsizetype i = 0; i < a.size(); ++i)
    EXPECT_EQ(a[i].left(4000), f[i].left(4000)) << "line " << i;
}

// An empty name and empty dates mean no filtering; each end of the date range can be set without
// the other.
struct Filter {
  QString name;
  std::optional<QDate> from, to;
};

// Sets each date before ticking its box, so the limit is already right when it takes effect. An
// end that is not given leaves the window's own state alone.
void SetFilter(DiaryWindow& w, const Filter& f) {
  w.NameFilter()->setText(f.name);
  if (f.from) {
    w.FromDate()->setDate(*f.from);
    w.FromEnabled()->setChecked(true);
  }
  if (f.to) {
    w.ToDate()->setDate(*f.to);
    w.ToEnabled()->setChecked(true);
  }
}

// A run `minutes` after 8:00 on 1 September 2026.
QByteArray RunAt(int minutes, const QString& name, int score) {
  // For example, 90 gives 9:30 on 1 September and 24 * 60 gives 8:00 on the 2nd.
  const QDateTime when = QDateTime(QDate(2026, 9, 1), QTime(8, 0)).addSecs(qint64(minutes) * 60);
  return RunLine(when.toString(QStringLiteral("dd.MM.yyyy")), when.toString(QStringLiteral("H:mm:ss")), name, score);
}

}  // namespace

TEST(ChartAppend, AChartTakingAppendedRunsShowsWhatAFreshOneDoes) {
  const QString anya = QStringLiteral("Аня"), petya = QStringLiteral("Петя"), yura = QStringLiteral("Юра");
  const int day = 24 * 60;
  // The counts sit right at the thresholds: 1000 runs and one more make the 1001st point, 4096 and
  // one more the 4097th. In the date-range case day 50 is 21 October, inside the range, and day
  // 100 is 10 December, past its end.
  const struct {
    const char* what;
    int anyaRuns;      // hers in the diary at first, then Петя's and Юра's, a day apart
    // At 480 a pupil has three runs a day, so 30 runs span almost ten days. At 5 they span 145
    // minutes, which is why a run ten days later changes the scale of the time axis.
    int anyaSpan;      // minutes between her runs
    Filter filter;
    QStringList chosen;
    // Runs joined with + reach the file in one write and are read in one refresh; separate
    // elements are separate steps on the same window.
    std::vector<QByteArray> appends;  // each read by itself
    // Checked by comparing chart pointers. Where it is false a new chart must have replaced the
    // old one, as for a run at minute 90, which falls between her runs at 0 and 480.
    bool inPlace;      // the chart shown is the one taking the runs
  } cases[] = {
      {"her run after hers", 30, 480, {}, {anya}, {RunAt(40 * day, anya, 33)}, true},
      {"three runs at once, past every other one", 30, 480, {}, {anya, petya},
       {RunAt(60 * day, anya, 12) + RunAt(60 * day + 5, petya, 40) + RunAt(61 * day, anya, 39)}, true},
      {"one after another", 30, 480, {}, {anya},
       {RunAt(40 * day, anya, 1), RunAt(41 * day, anya, 2), RunAt(41 * day, anya, 3)}, true},
      {"a pupil not charted", 30, 480, {}, {anya}, {RunAt(40 * day, yura, 17)}, true},
      {"her run before the last one drawn", 30, 480, {}, {anya}, {RunAt(90, anya, 5)}, false},
      {"her name written another way", 30, 480, {}, {anya}, {RunAt(40 * day, QStringLiteral(" аня "), 22)}, false},
      {"her run without a readable date", 30, 480, {}, {anya},
       {RunLine(QStringLiteral("someday"), QStringLiteral("noon"), anya, 30)}, true},
      {"under a name filter", 30, 480, {QStringLiteral("я"), {}, {}}, {anya, petya},
       {RunAt(40 * day, anya, 25) + RunAt(40 * day, yura, 3), RunAt(41 * day, petya, 26)}, true},
      {"under a date range", 30, 480, {{}, QDate(2026, 9, 1), QDate(2026, 11, 30)}, {anya},
       {RunAt(50 * day, anya, 18), RunAt(100 * day, anya, 40)}, true},
      {"the 1001st point takes the marks off", 1000, 480, {}, {anya}, {RunAt(400 * day, anya, 30)}, true},
      {"the 4097th point thins the line", 4096, 60, {}, {anya}, {RunAt(200 * day, anya, 0)}, true},
      {"a thinned line", 6000, 30, {}, {anya, petya},
       {RunAt(130 * day, anya, 40), RunAt(130 * day + 1, anya, 0) + RunAt(130 * day + 1, petya, 9)}, true},
      {"a morning's runs, then one days later", 30, 5, {}, {anya}, {RunAt(10 * day, anya, 20)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("matnat.txt")), path = dir.filePath(QStringLiteral("class.txt"));
    QByteArray bytes;
    // Scores go 0, 7, 14 ... 35, 1 and stay within 0 to 40. As 7 and 41 share no factor, 41 runs
    // in a row all differ.
    for (int i = 0; i < c.anyaRuns; ++i) bytes += RunAt(i * c.anyaSpan, anya, (i * 7) % 41);
    // These start again from 1 September after all of Аня's, so the file's order is not the order
    // of time.
    for (int i = 0; i < 20; ++i) bytes += RunAt(i * day + 30, petya, 10 + i);
    for (int i = 0; i < 5; ++i) bytes += RunAt(i * day + 40, yura, 30 + i);
    Write(path, bytes);
    // Large enough for the time axis to take all the ticks it asks for.
    DiaryWindow w(own, {path});
    w.resize(1900, 1000);
    w.show();
    SetFilter(w, c.filter);
    w.ChoosePupils(c.chosen);
    QCoreApplication::processEvents();
    int step = 0;
    for (const QByteArray& lines : c.appends) {
      SCOPED_TRACE(step++);
      // Taken anew at each step, as an earlier step may have replaced the chart. Afterwards it is
      // only compared, never followed, since the chart it points to may be gone.
      QChart* before = w.ProgressChart();
      Append(path, lines);
      // The window hands out its library as const. Refreshing it directly reads the new lines now,
      // without waiting for a file event or a timer.
      const_cast<DiaryLibrary&>(w.Library()).RefreshAll();
      QCoreApplication::processEvents();
      EXPECT_EQ(w.ProgressChart() == before, c.inPlace);

      DiaryWindow fresh(own, {path});
      // The plot area is part of the comparison, so both windows need the same size.
      fresh.resize(w.size());
      fresh.show();
      SetFilter(fresh, c.filter);
      fresh.ChoosePupils(c.chosen);
      QCoreApplication::processEvents();
      // With different rows in the tables every later comparison would fail as well, so the test
      // stops here.
      ASSERT_EQ(fresh.Table().rowCount(), w.Table().rowCount());
      ExpectSameCharts(w.ProgressChart(), fresh.ProgressChart());
      EXPECT_EQ(w.ProgressView()->accessibleDescription(), fresh.ProgressView()->accessibleDescription());
      EXPECT_EQ(w.DistributionView()->accessibleDescription(), fresh.DistributionView()->accessibleDescription());
      ASSERT_EQ(w.Summary().rowCount(), fresh.Summary().rowCount());
      for (int r = 0; r < w.Summary().rowCount(); ++r)
        for (int col = 0; col < SummaryModel::ColumnCount; ++col)
          EXPECT_EQ(w.Summary().Text(r, col), fresh.Summary().Text(r, col)) << r << " " << col;
    }
  }
}
