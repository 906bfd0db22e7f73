// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/charts.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QColor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QStackedBarSeries>
#include <QTimeZone>
#include <QValueAxis>

#include <algorithm>
#include <limits>

namespace viewer {
namespace {

// Band colours, from the lowest band: light behind the lines, strong for bars.
const QColor kBandFill[] = {QColor(0xf6, 0xd6, 0xd2), QColor(0xfb, 0xf0, 0xcf), QColor(0xe4, 0xee, 0xf9),
                            QColor(0xcf, 0xe8, 0xcf)};
const QColor kBandBar[] = {QColor(0xd0, 0x40, 0x2b), QColor(0xe0, 0xa8, 0x20), QColor(0x3a, 0x78, 0xc8),
                           QColor(0x3a, 0x9a, 0x4a)};

// ChartTime for runs in time order: the local zone's offset is looked up
// once a day, and for every run on a day when it changes.
class ChartTimes {
 public:
  qint64 operator()(std::int64_t writtenSeconds) {
    const std::int64_t day = writtenSeconds >= 0 ? writtenSeconds / 86400 : -((-writtenSeconds + 86399) / 86400);
    if (day != day_) {
      day_ = day;
      const std::int64_t start = day * 86400, end = start + 86399;
      offsetMs_ = ChartTime(start) - start * 1000;
      sameAllDay_ = ChartTime(end) - end * 1000 == offsetMs_;
    }
    return sameAllDay_ ? writtenSeconds * 1000 + offsetMs_ : ChartTime(writtenSeconds);
  }

 private:
  std::int64_t day_ = std::numeric_limits<std::int64_t>::min();
  qint64 offsetMs_ = 0;
  bool sameAllDay_ = false;
};

// A line of very many points drawn as the plot can show it: per one of
// kColumns spans of time, its first, lowest, highest and last point, in
// time order. The line looks the same; the thousands of points between them
// would land on the same pixels and cost their drawing.
QList<QPointF> Thinned(const QList<QPointF>& points) {
  constexpr qsizetype kColumns = 1024;
  if (points.size() <= 4 * kColumns) return points;
  const double start = points.front().x(), span = points.back().x() - start;
  auto column = [&](qsizetype i) {
    return span > 0 ? std::min(kColumns - 1, qsizetype(double(kColumns) * (points[i].x() - start) / span)) : 0;
  };
  QList<QPointF> kept;
  kept.reserve(4 * kColumns);
  for (qsizetype from = 0, to = 0; from < points.size(); from = to) {
    qsizetype low = from, high = from;
    for (to = from; to < points.size() && column(to) == column(from); ++to) {
      if (points[to].y() < points[low].y()) low = to;
      if (points[to].y() > points[high].y()) high = to;
    }
    qsizetype picked[] = {from, low, high, to - 1};
    std::sort(std::begin(picked), std::end(picked));
    for (qsizetype i = 0; i < 4; ++i)
      if (i == 0 || picked[i] != picked[i - 1]) kept.append(points[picked[i]]);
  }
  return kept;
}

QString BandName(std::size_t band) {
  return QStringLiteral("Баллы ") + QString::fromUtf16(kGradeBands[band].Label);
}

}  // namespace

qint64 ChartTime(std::int64_t writtenSeconds) {
  const QDateTime written = QDateTime::fromSecsSinceEpoch(writtenSeconds, QTimeZone::utc());
  return QDateTime(written.date(), written.time()).toMSecsSinceEpoch();
}

QChart* BuildProgressChart(const std::vector<const PupilSummary*>& pupils) {
  auto* chart = new QChart;
  chart->setTitle(QStringLiteral("Баллы по датам"));
  chart->setAnimationOptions(QChart::NoAnimation);

  qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
  std::vector<QLineSeries*> lines;
  for (const PupilSummary* p : pupils) {
    auto* line = new QLineSeries;
    line->setName(p->Name);
    ChartTimes times;
    QList<QPointF> points;
    points.reserve(qsizetype(p->Runs.size()));
    for (const PupilRun& run : p->Runs) {
      if (!run.When) continue;
      const qint64 t = times(*run.When);
      points.append(QPointF(double(t), run.Score));
      first = std::min(first, t);
      last = std::max(last, t);
    }
    // All at once: a point appended alone is announced alone. A point's
    // mark shows while the marks can still be told apart.
    line->setPointsVisible(points.size() <= 1000);
    line->replace(Thinned(points));
    lines.push_back(line);
  }
  if (first > last) first = last = QDateTime::currentDateTime().toMSecsSinceEpoch();
  if (first == last) {
    first -= 86400000;
    last += 86400000;
  }

  auto* x = new QDateTimeAxis;
  // Over a few days the ticks need the time of day to tell them apart.
  x->setFormat(last - first > 4 * 86400000LL ? QStringLiteral("dd.MM.yy") : QStringLiteral("dd.MM HH:mm"));
  x->setTitleText(QStringLiteral("Дата"));
  x->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
  x->setTickCount(6);
  auto* y = new QValueAxis;
  y->setRange(0, 40);
  y->setTickCount(9);
  y->setLabelFormat(QStringLiteral("%d"));
  y->setTitleText(QStringLiteral("Балл"));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);

  // The bands reach half a point past their scores, so that they meet.
  for (std::size_t b = 0; b < kGradeBands.size(); ++b) {
    const double low = b == 0 ? 0 : kGradeBands[b].Low - 0.5;
    const double high = b + 1 == kGradeBands.size() ? 40 : kGradeBands[b].High + 0.5;
    // An area series does not own its bounds: they are its children.
    auto* area = new QAreaSeries;
    auto* lower = new QLineSeries(area);
    auto* upper = new QLineSeries(area);
    lower->append(double(first), low);
    lower->append(double(last), low);
    upper->append(double(first), high);
    upper->append(double(last), high);
    area->setUpperSeries(upper);
    area->setLowerSeries(lower);
    area->setName(BandName(b));
    area->setColor(kBandFill[b]);
    area->setPen(Qt::NoPen);
    chart->addSeries(area);
    area->attachAxis(x);
    area->attachAxis(y);
    for (QLegendMarker* m : chart->legend()->markers(area)) m->setVisible(false);
  }
  for (QLineSeries* line : lines) {
    chart->addSeries(line);
    line->attachAxis(x);
    line->attachAxis(y);
  }
  chart->legend()->setAlignment(Qt::AlignBottom);
  chart->legend()->setVisible(!lines.empty());
  return chart;
}

QChart* BuildDistributionChart(const std::array<int, 4>& counts) {
  auto* chart = new QChart;
  chart->setTitle(QStringLiteral("Последние баллы класса"));
  chart->setAnimationOptions(QChart::NoAnimation);
  // A set per band, each with its count in its own column only, so that
  // every band has its own colour.
  auto* series = new QStackedBarSeries;
  QStringList categories;
  int most = 0;
  for (std::size_t b = 0; b < kGradeBands.size(); ++b) {
    categories << QString::fromUtf16(kGradeBands[b].Label);
    auto* set = new QBarSet(BandName(b));
    for (std::size_t c = 0; c < kGradeBands.size(); ++c) *set << (c == b ? counts[b] : 0);
    set->setColor(kBandBar[b]);
    series->append(set);
    most = std::max(most, counts[b]);
  }
  series->setBarWidth(0.6);
  chart->addSeries(series);
  auto* x = new QBarCategoryAxis;
  x->append(categories);
  x->setTitleText(QStringLiteral("Баллы последней попытки"));
  auto* y = new QValueAxis;
  // Whole numbers of pupils on the axis: a step of 1, 2, 5, 10, 20, 50 ...
  // that needs at most ten steps.
  const int multiples[] = {1, 2, 5};
  int step = 1;
  for (int base = 1, i = 0; most > 10 * step; ++i) {
    if (i == 3) {
      i = 0;
      base *= 10;
    }
    step = base * multiples[i];
  }
  const int top = std::max(1, (most + step - 1) / step * step);
  y->setRange(0, top);
  y->setTickCount(top / step + 1);
  y->setLabelFormat(QStringLiteral("%d"));
  y->setTitleText(QStringLiteral("Учеников"));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(x);
  series->attachAxis(y);
  chart->legend()->setVisible(false);
  return chart;
}

}  // namespace viewer
