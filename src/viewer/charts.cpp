// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/charts.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QColor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QList>
#include <QMargins>
#include <QLocale>
#include <QObject>
#include <QPalette>
#include <QPen>
#include <QPointF>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

#include "quiz/generator.h"

namespace viewer {
namespace {

// Band colours, from the lowest band: light behind the lines, strong for bars.
const QColor kBandFill[] = {QColor(0xf6, 0xd6, 0xd2), QColor(0xfb, 0xf0, 0xcf), QColor(0xe4, 0xee, 0xf9),
                            QColor(0xcf, 0xe8, 0xcf)};
const QColor kBandBar[] = {QColor(0xd0, 0x40, 0x2b), QColor(0xe0, 0xa8, 0x20), QColor(0x3a, 0x78, 0xc8),
                           QColor(0x3a, 0x9a, 0x4a)};

// Twelve line colours that stay apart from each other and from the bands;
// further lines take them again with another pen style.
const QColor kLineColours[kMostLines] = {
    QColor(0x1f, 0x4e, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x1a, 0x8a, 0x1a), QColor(0xff, 0x7f, 0x0e),
    QColor(0x80, 0x3d, 0xb8), QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x4f, 0xb5), QColor(0x50, 0x50, 0x50),
    QColor(0x9a, 0x9b, 0x00), QColor(0x10, 0xa8, 0xbf), QColor(0x00, 0x00, 0x70), QColor(0x80, 0x00, 0x20)};
const Qt::PenStyle kLineStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
const QColor kMeanColour(0x20, 0x20, 0x20);

constexpr std::int64_t kDay = 86400;

// ChartTime for runs in time order: the local zone's offset is looked up
// once a day, and for every run on a day when it changes.
class ChartTimes {
 public:
  qint64 operator()(std::int64_t writtenSeconds) {
    const std::int64_t day = DayOf(writtenSeconds);
    if (day != day_) {
      day_ = day;
      const std::int64_t start = day * kDay, end = start + kDay - 1;
      offsetMs_ = ChartTime(start) - start * 1000;
      sameAllDay_ = ChartTime(end) - end * 1000 == offsetMs_;
    }
    return sameAllDay_ ? writtenSeconds * 1000 + offsetMs_ : ChartTime(writtenSeconds);
  }
  static std::int64_t DayOf(std::int64_t seconds) { return seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay); }

 private:
  std::int64_t day_ = std::numeric_limits<std::int64_t>::min();
  qint64 offsetMs_ = 0;
  bool sameAllDay_ = false;
};

// The class the mean is taken over: the pupils given, else the chosen ones.
std::vector<PupilSummary> ClassOf(const std::vector<const PupilSummary*>& chosen, const std::vector<PupilSummary>& pupils) {
  if (!pupils.empty()) return pupils;
  std::vector<PupilSummary> out;
  for (const PupilSummary* p : chosen) out.push_back(*p);
  return out;
}

// A line of very many points drawn as the plot can show it: per one of
// kColumns spans of time, its first, lowest, highest and last point, in
// time order. The line looks the same; the thousands of points between them
// would land on the same pixels and cost their drawing.
constexpr qsizetype kColumns = 1024;
constexpr qsizetype kMostUnthinned = 4 * kColumns;
QList<QPointF> Thinned(const QList<QPointF>& points) {
  if (points.size() <= kMostUnthinned) return points;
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

QString OneDecimal(double value) { return QLocale(QLocale::Russian, QLocale::Russia).toString(value, 'f', 1); }

QString DayText(std::int64_t writtenSeconds) {
  return QDateTime::fromSecsSinceEpoch(writtenSeconds, QTimeZone::utc()).date().toString(QStringLiteral("dd.MM.yyyy"));
}

// The time axis over the runs: labels that tell its ticks apart (a date
// where the ticks are a day or more apart, a time where they are a minute or
// more, seconds below that) and few enough ticks that a label fits between
// two of them on the window's chart, so no label is cut or repeated.
struct TimeScale {
  std::int64_t Start = 0, End = 0;  // written seconds
  int Ticks = 2;
  QString Format, Title;
};

TimeScale ScaleFor(std::int64_t first, std::int64_t last) {
  TimeScale scale;
  if (first == last) first -= kDay, last += kDay;
  scale.Start = first;
  scale.End = last;
  const std::int64_t span = last - first;
  std::int64_t resolution = 1;
  int most = 6;
  if (span > 4 * kDay) {
    scale.Format = QStringLiteral("dd.MM.yy");
    scale.Title = QStringLiteral("Дата");
    resolution = kDay;
  } else if (ChartTimes::DayOf(first) != ChartTimes::DayOf(last)) {
    scale.Format = QStringLiteral("dd.MM HH:mm");
    scale.Title = QStringLiteral("Дата и время");
    resolution = 60;
  } else {
    scale.Format = span < 4 * 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    scale.Title = QStringLiteral("Время, ") + DayText(first);
    resolution = span < 4 * 60 ? 1 : 60;
  }
  scale.Ticks = int(std::clamp<std::int64_t>(span / resolution + 1, 2, most));
  return scale;
}

// The mean score of all pupils' dated runs per day, by day.
std::map<std::int64_t, double> MeanPerDay(const std::vector<PupilSummary>& pupils) {
  std::map<std::int64_t, std::pair<double, int>> sums;
  for (const PupilSummary& p : pupils)
    for (const PupilRun& run : p.Runs)
      if (run.When) {
        auto& [sum, count] = sums[ChartTimes::DayOf(*run.When)];
        sum += run.Score;
        ++count;
      }
  std::map<std::int64_t, double> means;
  for (const auto& [day, sc] : sums) means[day] = sc.first / sc.second;
  return means;
}

// The latest dated run of a pupil, if any.
const PupilRun* LastDatedRun(const PupilSummary& p) {
  for (auto it = p.Runs.rbegin(); it != p.Runs.rend(); ++it)
    if (it->When) return &*it;
  return nullptr;
}

// A chosen pupil's last dated run, as the chart labels it.
struct LastScore {
  QString Name;
  int Score = 0;
  QPointF Point;  // its mark, in the axes' values
};

// The series of the chart, in the order they are drawn, before any axis.
struct ProgressSeries {
  std::vector<QXYSeries*> Series;
  QScatterSeries* LastScores = nullptr;  // past kMostLines chosen pupils
  std::vector<LastScore> Labelled;       // its marks, one per pupil
  std::optional<std::int64_t> First, Last;  // written seconds of the points

  void Cover(std::int64_t when) {
    First = First ? std::min(*First, when) : when;
    Last = Last ? std::max(*Last, when) : when;
  }
};

// A point's mark shows while the marks can still be told apart.
constexpr qsizetype kMostMarkedPoints = 1000;

// The points of a pupil's dated runs from her run `from` on.
QList<QPointF> PointsOf(const PupilSummary& p, std::size_t from = 0) {
  ChartTimes times;
  QList<QPointF> points;
  points.reserve(qsizetype(p.Runs.size() - std::min(from, p.Runs.size())));
  for (std::size_t r = from; r < p.Runs.size(); ++r)
    if (const PupilRun& run = p.Runs[r]; run.When) points.append(QPointF(double(times(*run.When)), run.Score));
  return points;
}

// The first and the last dated run of the pupils.
ProgressSeries Covered(const std::vector<const PupilSummary*>& pupils) {
  ProgressSeries out;
  for (const PupilSummary* p : pupils)
    for (const PupilRun& run : p->Runs)
      if (run.When) out.Cover(*run.When);
  return out;
}

// All the points of a thinned line, kept beside it once points were added
// to it: the next ones are thinned with them without working out each
// run's time again (a school year's runs take some milliseconds).
class AllPoints : public QObject {
 public:
  explicit AllPoints(QLineSeries* line, QList<QPointF> points) : QObject(line), Points(std::move(points)) {}
  QList<QPointF> Points;
};

ProgressSeries PupilLines(const std::vector<const PupilSummary*>& chosen) {
  ProgressSeries out = Covered(chosen);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    auto* line = new QLineSeries;
    line->setName(chosen[i]->Name);
    QPen pen(kLineColours[i % kMostLines], 2, kLineStyles[(i / kMostLines) % std::size(kLineStyles)]);
    line->setPen(pen);
    const QList<QPointF> points = PointsOf(*chosen[i]);
    // All at once: a point appended alone is announced alone.
    line->setPointsVisible(points.size() <= kMostMarkedPoints);
    line->replace(Thinned(points));
    out.Series.push_back(line);
  }
  return out;
}

ProgressSeries ClassMeanAndLastScores(const std::vector<const PupilSummary*>& chosen,
                                      const std::vector<PupilSummary>& pupils) {
  ProgressSeries out;
  auto* mean = new QLineSeries;
  mean->setName(QStringLiteral("Среднее класса по дням"));
  mean->setPen(QPen(kMeanColour, 2.5));
  mean->setPointsVisible(true);
  for (const auto& [day, value] : MeanPerDay(pupils)) {
    mean->append(double(ChartTime(day * kDay + kDay / 2)), value);
    out.Cover(day * kDay + kDay / 2);
  }
  auto* last = new QScatterSeries;
  last->setName(QStringLiteral("Последние баллы выбранных"));
  last->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  last->setMarkerSize(8);
  last->setColor(kLineColours[0]);
  last->setBorderColor(Qt::white);
  for (const PupilSummary* p : chosen)
    if (const PupilRun* run = LastDatedRun(*p)) {
      const QPointF point(double(ChartTime(*run->When)), run->Score);
      last->append(point);
      out.Labelled.push_back(LastScore{p->Name, run->Score, point});
      out.Cover(*run->When);
    }
  out.Series = {mean, last};
  out.LastScores = last;
  return out;
}

std::pair<QDateTimeAxis*, QValueAxis*> AddAxes(QChart* chart, const TimeScale& scale) {
  auto* x = new QDateTimeAxis;
  x->setFormat(scale.Format);
  x->setTitleText(scale.Title);
  x->setRange(QDateTime::fromMSecsSinceEpoch(ChartTime(scale.Start)), QDateTime::fromMSecsSinceEpoch(ChartTime(scale.End)));
  x->setTickCount(scale.Ticks);
  // The score axis spans a whole run, with a tick every 5, 10 or 20 points
  // (or at half the run, where 20 does not divide it).
  static_assert(quiz::ExamplesPerRun % 10 == 0, "the score axis steps by 5 and 10 points");
  static constexpr int kScoreTicks[] = {quiz::ExamplesPerRun / 5 + 1, quiz::ExamplesPerRun / 10 + 1,
                                        quiz::ExamplesPerRun % 20 == 0 ? quiz::ExamplesPerRun / 20 + 1 : 3};
  auto* y = new QValueAxis;
  y->setRange(0, quiz::ExamplesPerRun);
  y->setTickCount(kScoreTicks[0]);
  y->setLabelFormat(QStringLiteral("%d"));
  y->setTitleText(QStringLiteral("Балл"));
  // As many ticks as the plot holds labels side by side, and one above the
  // other: Qt's charts cut a label that is wider (or taller) than the room
  // between two ticks.
  const int most = scale.Ticks;
  QObject::connect(chart, &QChart::plotAreaChanged, x, [x, y, most](const QRectF& area) {
    const QString widest = QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58)).toString(x->format());
    const int label = QFontMetrics(x->labelsFont()).horizontalAdvance(widest) + 16;
    const int fit = int(area.width()) / std::max(1, label);
    const int across = std::clamp(fit, 2, most);
    if (x->tickCount() != across) x->setTickCount(across);
    // Where not even two fit, none rather than two cut to dots.
    if (x->labelsVisible() != (fit >= 2)) x->setLabelsVisible(fit >= 2);
    // Steps of 5 points where their labels fit one above the other (a
    // label's height for each step), else of 10 where those do, else the
    // widest.
    const int tall = QFontMetrics(y->labelsFont()).height() + 4;
    const int up = area.height() >= (kScoreTicks[0] - 1) * tall   ? kScoreTicks[0]
                   : area.height() >= (kScoreTicks[1] - 1) * tall ? kScoreTicks[1]
                                                                  : kScoreTicks[2];
    if (y->tickCount() != up) y->setTickCount(up);
    // On a short chart the time axis's title gives its room to the labels
    // (the labels say dates or times by themselves); it comes back only
    // with room to spare, so that the two never take turns.
    const bool titled = x->isTitleVisible() ? area.height() >= 6 * tall : area.height() >= 8 * tall;
    if (x->isTitleVisible() != titled) x->setTitleVisible(titled);
  });
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  return {x, y};
}

// The bands reach half a point past their scores, so that they meet; they
// are drawn first, under the lines, and stay out of the legend.
void SpanBand(QAreaSeries* area, std::size_t b, qint64 first, qint64 last) {
  const double low = b == 0 ? 0 : kGradeBands[b].Low - 0.5;
  const double high = b + 1 == kGradeBands.size() ? quiz::ExamplesPerRun : kGradeBands[b].High + 0.5;
  area->lowerSeries()->replace({QPointF(double(first), low), QPointF(double(last), low)});
  area->upperSeries()->replace({QPointF(double(first), high), QPointF(double(last), high)});
}

void AddBands(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, qint64 first, qint64 last) {
  for (std::size_t b = 0; b < kGradeBands.size(); ++b) {
    // An area series does not own its bounds: they are its children.
    auto* area = new QAreaSeries;
    auto* lower = new QLineSeries(area);
    auto* upper = new QLineSeries(area);
    area->setUpperSeries(upper);
    area->setLowerSeries(lower);
    SpanBand(area, b, first, last);
    area->setName(BandName(b));
    area->setColor(kBandFill[b]);
    area->setPen(Qt::NoPen);
    chart->addSeries(area);
    area->attachAxis(x);
    area->attachAxis(y);
    for (QLegendMarker* m : chart->legend()->markers(area)) m->setVisible(false);
  }
}

// The chart fills its view: no frame of room around its card, which on a
// netbook's screen or at scale 2 the plot and its labels need.
void Borderless(QChart* chart) {
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setBackgroundRoundness(0);
}

int paperCharts = 0;  // PaperCharts alive

// The relative luminance of a colour, 0 for black to 1 for white.
double Luminance(const QColor& c) {
  auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// Under a dark theme (a high-contrast scheme, a dark desktop: the button
// face is one that white stands out on more than black) the chart takes the
// theme's colours for its face, texts, axes and grid, as the windows round
// it do, instead of Qt's light chart theme; the bands and lines keep theirs.
// Under a light palette, and for paper (PaperCharts), it is left as Qt
// draws it.
void FollowTheme(QChart* chart) {
  if (paperCharts > 0) return;
  const QPalette palette = QGuiApplication::palette();
  const double button = Luminance(palette.color(QPalette::Button));
  if ((1.0 + 0.05) / (button + 0.05) <= (button + 0.05) / 0.05) return;
  const QColor face = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
  chart->setBackgroundBrush(face);
  chart->setBackgroundPen(QPen(palette.color(QPalette::Mid)));
  chart->setTitleBrush(text);
  chart->legend()->setLabelColor(text);
  for (QAbstractAxis* axis : chart->axes()) {
    axis->setLabelsColor(text);
    axis->setTitleBrush(text);
    axis->setLinePenColor(text);
    axis->setGridLineColor(palette.color(QPalette::Mid));
  }
}

// The last scores past kMostLines chosen pupils are named in a column at
// the right of the plot, «name: score» each, in the order of their marks
// from the top, each joined to its mark by a thin line. A label stands as
// near its mark's height as the others leave room for, and never over
// another. A name wider than 12 letters of an ordinary name is cut with
// «…», the label's tip saying it whole; the score is never cut. On the
// screen the chart asks for the height all the labels need in the chart's
// own font (its view scrolls where the window has less); on paper the font
// is made smaller until they fit the page's chart.
constexpr int kLeaderRoom = 16;          // between the plot and the column
constexpr double kLeastLabelPoints = 5;  // on paper

int NameRoom(const QFontMetricsF& metrics) {
  return int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Александрова")) + 2 * metrics.averageCharWidth()));
}

QString LabelName(const QFontMetricsF& metrics, const QString& name) {
  return metrics.elidedText(name, Qt::ElideRight, NameRoom(metrics));
}

QString LabelText(const QString& name, int score) { return QStringLiteral("%1: %2").arg(name).arg(score); }

int ColumnWidth(const QFont& font, const std::vector<LastScore>& scores) {
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const LastScore& s : scores) widest = std::max(widest, metrics.horizontalAdvance(LabelText(LabelName(metrics, s.Name), s.Score)));
  return int(std::ceil(widest));
}

// A label's height as it is drawn (a little more than the font's height,
// rounded up to whole pixels in some sizes).
double LabelHeight(const QFont& font) {
  QGraphicsSimpleTextItem probe(QStringLiteral("Ёй"));
  probe.setFont(font);
  return std::max(QFontMetricsF(font).height(), probe.boundingRect().height());
}

QFont Smaller(QFont font) {
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() - 0.5);
  else
    font.setPixelSize(font.pixelSize() - 1);
  return font;
}

bool Tiny(const QFont& font) {
  return font.pointSizeF() > 0 ? font.pointSizeF() <= kLeastLabelPoints : font.pixelSize() <= 7;
}

void AddLastScoreLabels(QChart* chart, QScatterSeries* marks, std::vector<LastScore> scores, const QAbstractAxis* x) {
  if (scores.empty()) return;
  const QFont font = chart->legend()->font();
  const int column = ColumnWidth(font, scores);
  // The legend below keeps the chart's whole width, the column's too: it
  // is placed by hand in the room the chart leaves under the plot, in two
  // rows where its two names do not fit in one.
  QLegend* legend = chart->legend();
  legend->detachFromChart();
  const QFontMetricsF legendFont(legend->font());
  const double row = std::ceil(legendFont.height() + 10);
  double oneRow = 0;  // the names side by side, each after its mark
  for (const QLegendMarker* m : legend->markers())
    if (m->isVisible()) oneRow += legendFont.horizontalAdvance(m->label()) + legendFont.height() + 24;
  const QMargins plain(4, 4, 4 + kLeaderRoom + column, 4);
  chart->setMargins(plain + QMargins(0, 0, 0, int(row)));
  // The least plot: the score axis's labels and title at its left, two
  // dates below it.
  const QFontMetricsF axisFont(x->labelsFont());
  const QString date = QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58)).toString(static_cast<const QDateTimeAxis*>(x)->format());
  const double leastPlot = 2 * (axisFont.horizontalAdvance(date) + 16) + 8;
  auto* holder = new QGraphicsRectItem(chart);
  holder->setPen(Qt::NoPen);
  holder->setZValue(1000);
  std::vector<QGraphicsSimpleTextItem*> labels;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    auto* label = new QGraphicsSimpleTextItem(holder);
    new QGraphicsLineItem(label);
    labels.push_back(label);
  }
  const bool paper = paperCharts > 0;
  QObject::connect(chart, &QChart::plotAreaChanged, chart, [=, scores = std::move(scores)](const QRectF& area) {
    const std::size_t n = scores.size();
    const double legendTall = chart->size().width() - 8 >= oneRow ? row : 2 * row;
    const QMargins margins = plain + QMargins(0, 0, 0, int(legendTall));
    if (chart->margins() != margins) QTimer::singleShot(0, chart, [chart, margins] { chart->setMargins(margins); });
    chart->legend()->setGeometry(QRectF(4, chart->size().height() - 4 - legendTall, chart->size().width() - 8, legendTall));
    QFont shown = font;
    while (paper && LabelHeight(shown) * double(n) > area.height() && !Tiny(shown)) shown = Smaller(shown);
    const QFontMetricsF metrics(shown);
    const double tall = LabelHeight(shown);
    if (!paper) {
      // The height that holds every label, the room round the plot as it is.
      const QSizeF least(std::ceil(chart->size().width() - area.width() + leastPlot),
                         std::ceil(chart->size().height() - area.height() + tall * double(n)));
      // Later, out of the layout that reports the plot: the chart and its
      // view take that size at the least.
      if (chart->minimumSize() != least)
        QTimer::singleShot(0, chart, [chart, least] {
          chart->setMinimumSize(least);
          if (chart->scene())
            for (QGraphicsView* view : chart->scene()->views()) view->setMinimumSize(least.toSize());
        });
    }
    // Where each label would stand: at its mark's height, within the plot.
    std::vector<double> at(n);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i = 0; i < n; ++i) at[i] = chart->mapToPosition(scores[i].Point, marks).y();
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return at[a] != at[b] ? at[a] < at[b] : scores[a].Name < scores[b].Name;
    });
    // Down from the top, each below the one before; then up from the bottom,
    // each above the one after: where they all fit, none overlaps another.
    const double top = area.top() + tall / 2, bottom = std::max(top, area.bottom() - tall / 2);
    std::vector<double> y(n);
    for (std::size_t k = 0; k < n; ++k)
      y[k] = std::max({at[order[k]], top, k ? y[k - 1] + tall : top});
    for (std::size_t k = n; k-- > 0;)
      y[k] = std::min(y[k], k + 1 < n ? y[k + 1] - tall : bottom);
    // Labels of marks at one height: the farther a mark from the column,
    // the farther its label from that height, so that their lines do not
    // cross.
    for (std::size_t from = 0, to = 0; from < n; from = to) {
      for (to = from; to < n && at[order[to]] == at[order[from]]; ++to) {
      }
      std::vector<std::size_t> group(order.begin() + std::ptrdiff_t(from), order.begin() + std::ptrdiff_t(to));
      std::stable_sort(group.begin(), group.end(),
                       [&](std::size_t a, std::size_t b) { return scores[a].Point.x() < scores[b].Point.x(); });
      std::vector<std::size_t> places(to - from);
      std::iota(places.begin(), places.end(), from);
      const double level = at[order[from]];
      std::stable_sort(places.begin(), places.end(),
                       [&](std::size_t a, std::size_t b) { return std::abs(y[a] - level) > std::abs(y[b] - level); });
      // Marks at one point keep their names' order from the top.
      for (std::size_t i = 0, j = 0; i < group.size(); i = j) {
        for (j = i; j < group.size() && scores[group[j]].Point.x() == scores[group[i]].Point.x(); ++j) {
        }
        std::sort(places.begin() + std::ptrdiff_t(i), places.begin() + std::ptrdiff_t(j));
        std::stable_sort(group.begin() + std::ptrdiff_t(i), group.begin() + std::ptrdiff_t(j),
                         [&](std::size_t a, std::size_t b) { return scores[a].Name < scores[b].Name; });
        for (std::size_t k = i; k < j; ++k) order[places[k]] = group[k];
      }
    }
    const QBrush ink = chart->legend()->labelBrush();
    QColor leader = ink.color();
    leader.setAlpha(120);
    for (std::size_t k = 0; k < n; ++k) {
      const LastScore& s = scores[order[k]];
      QGraphicsSimpleTextItem* label = labels[k];
      const QString name = LabelName(metrics, s.Name);
      label->setFont(shown);
      label->setBrush(ink);
      label->setText(LabelText(name, s.Score));
      label->setToolTip(name == s.Name ? QString() : LabelText(s.Name, s.Score));
      label->setPos(area.right() + kLeaderRoom, y[k] - tall / 2);
      auto* line = static_cast<QGraphicsLineItem*>(label->childItems().front());
      line->setPen(QPen(leader, 1));
      line->setLine(QLineF(label->mapFromParent(chart->mapToPosition(s.Point, marks)), QPointF(-2, tall / 2)));
    }
  });
}

}  // namespace

PaperCharts::PaperCharts() { ++paperCharts; }
PaperCharts::~PaperCharts() { --paperCharts; }

qint64 ChartTime(std::int64_t writtenSeconds) {
  const QDateTime written = QDateTime::fromSecsSinceEpoch(writtenSeconds, QTimeZone::utc());
  return QDateTime(written.date(), written.time()).toMSecsSinceEpoch();
}

QChart* BuildProgressChart(const std::vector<const PupilSummary*>& chosen, const std::vector<PupilSummary>& pupils) {
  auto* chart = new QChart;
  chart->setAnimationOptions(QChart::NoAnimation);
  Borderless(chart);
  const bool classMean = int(chosen.size()) > kMostLines;
  // Short enough for the chart on a netbook or at scale 2 (Qt cuts a title
  // that does not fit); the legend says what the two lines are.
  chart->setTitle(classMean ? QStringLiteral("Выбрано учеников: %1").arg(chosen.size()) : QStringLiteral("Баллы по датам"));
  ProgressSeries series = classMean ? ClassMeanAndLastScores(chosen, ClassOf(chosen, pupils)) : PupilLines(chosen);
  const std::int64_t now = QDateTime::currentDateTime().toSecsSinceEpoch() + QDateTime::currentDateTime().offsetFromUtc();
  const TimeScale scale = ScaleFor(series.First.value_or(now), series.Last.value_or(now));
  const auto [x, y] = AddAxes(chart, scale);
  AddBands(chart, x, y, ChartTime(scale.Start), ChartTime(scale.End));
  for (QXYSeries* s : series.Series) {
    chart->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
  }
  if (series.LastScores) AddLastScoreLabels(chart, series.LastScores, std::move(series.Labelled), x);
  // Two names fit in a row below the chart; more are listed at its side,
  // one under another, each whole (in one row they would be cut to nothing).
  // The class's two lines go below too: at their side the plot would be
  // left too narrow for two dates on a small screen.
  chart->legend()->setAlignment(series.Series.size() <= 2 ? Qt::AlignBottom : Qt::AlignRight);
  chart->legend()->setVisible(!chosen.empty());
  // A name cut to fit shows whole in its tip.
  chart->legend()->setShowToolTips(true);
  FollowTheme(chart);
  return chart;
}

bool ExtendProgressChart(QChart* chart, const std::vector<const PupilSummary*>& chosen,
                         const std::vector<PupilSummary>& drawn) {
  if (chosen.empty() || int(chosen.size()) > kMostLines || chosen.size() != drawn.size()) return false;
  const QList<QAbstractSeries*> series = chart->series();
  const auto axes = chart->axes(Qt::Horizontal);
  auto* x = axes.size() == 1 ? qobject_cast<QDateTimeAxis*>(axes.front()) : nullptr;
  if (!x || series.size() != qsizetype(kGradeBands.size() + chosen.size())) return false;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const PupilSummary& now = *chosen[i];
    const PupilSummary& was = drawn[i];
    auto* line = qobject_cast<QLineSeries*>(series[qsizetype(kGradeBands.size() + i)]);
    if (!line || line->name() != was.Name || now.Name != was.Name || now.Runs.size() < was.Runs.size() ||
        !std::equal(was.Runs.begin(), was.Runs.end(), now.Runs.begin(),
                    [](const PupilRun& a, const PupilRun& b) { return a.Score == b.Score && a.When == b.When; }))
      return false;
  }
  // The axis's kind of labels and its ticks stay as they were (else the
  // chart is made anew), its range and the bands follow the new runs.
  std::vector<const PupilSummary*> before;
  for (const PupilSummary& p : drawn) before.push_back(&p);
  const ProgressSeries wasCovered = Covered(before), nowCovered = Covered(chosen);
  if (!wasCovered.First || !nowCovered.First) return false;
  const TimeScale was = ScaleFor(*wasCovered.First, *wasCovered.Last);
  const TimeScale now = ScaleFor(*nowCovered.First, *nowCovered.Last);
  if (now.Format != was.Format || now.Title != was.Title || now.Ticks != was.Ticks) return false;

  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const std::size_t had = drawn[i].Runs.size();
    if (chosen[i]->Runs.size() == had) continue;
    auto* line = static_cast<QLineSeries*>(series[qsizetype(kGradeBands.size() + i)]);
    const QList<QPointF> added = PointsOf(*chosen[i], had);
    const auto dated = [](const PupilRun& run) { return run.When.has_value(); };
    const qsizetype before = std::count_if(drawn[i].Runs.begin(), drawn[i].Runs.end(), dated);
    const qsizetype total = before + added.size();
    line->setPointsVisible(total <= kMostMarkedPoints);
    if (total <= kMostUnthinned) {
      // As one change: each point appended alone would lay the line out anew.
      line->replace(line->points() + added);
      continue;
    }
    // A thinned line's spans of time are the whole line's: thinned anew.
    auto* all = line->findChild<AllPoints*>(QString(), Qt::FindDirectChildrenOnly);
    if (!all || all->Points.size() != before) {
      delete all;
      all = new AllPoints(line, PointsOf(drawn[i]));
    }
    all->Points.append(added);
    line->replace(Thinned(all->Points));
  }
  if (now.Start != was.Start || now.End != was.End) {
    x->setRange(QDateTime::fromMSecsSinceEpoch(ChartTime(now.Start)), QDateTime::fromMSecsSinceEpoch(ChartTime(now.End)));
    for (std::size_t b = 0; b < kGradeBands.size(); ++b)
      if (auto* area = qobject_cast<QAreaSeries*>(series[qsizetype(b)]))
        SpanBand(area, b, ChartTime(now.Start), ChartTime(now.End));
  }
  return true;
}

QString ProgressChartText(const std::vector<const PupilSummary*>& chosen, const std::vector<PupilSummary>& pupils) {
  if (chosen.empty()) return QStringLiteral("График баллов: ученики не выбраны.");
  QStringList out;
  if (int(chosen.size()) > kMostLines) {
    out << QStringLiteral("Выбрано учеников: %1; на графике среднее класса по дням и последние баллы выбранных.")
               .arg(chosen.size());
    const std::map<std::int64_t, double> means = MeanPerDay(ClassOf(chosen, pupils));
    if (!means.empty()) {
      const auto [low, high] = std::minmax_element(means.begin(), means.end(),
                                                   [](const auto& a, const auto& b) { return a.second < b.second; });
      out << QStringLiteral("Среднее класса по дням с %1 по %2: от %3 до %4, в последний день %5.")
                 .arg(DayText(means.begin()->first * kDay), DayText(means.rbegin()->first * kDay),
                      OneDecimal(low->second), OneDecimal(high->second), OneDecimal(means.rbegin()->second));
    }
    QStringList last;
    for (const PupilSummary* p : chosen) last << QStringLiteral("%1 %2").arg(p->Name).arg(p->Last);
    out << QStringLiteral("Последние баллы: %1.").arg(last.join(QStringLiteral(", ")));
    return out.join(u' ');
  }
  out << QStringLiteral("График баллов по датам.");
  for (const PupilSummary* p : chosen)
    out << QStringLiteral("%1: попыток %2, последний балл %3, средний %4, %5.")
               .arg(p->Name)
               .arg(p->Runs.size())
               .arg(p->Last)
               .arg(OneDecimal(p->Mean),
                    p->Trend ? QStringLiteral("тренд ") + FormatTrend(*p->Trend) : QStringLiteral("тренда нет"));
  return out.join(u' ');
}

QChart* BuildDistributionChart(const std::array<int, 4>& counts) {
  auto* chart = new QChart;
  chart->setTitle(QStringLiteral("Последние баллы класса"));
  chart->setAnimationOptions(QChart::NoAnimation);
  Borderless(chart);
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
  // that needs at most ten steps, and no more than the plot has room for
  // labels one above the other (Qt's charts cut those that overlap).
  auto scale = [y, most](int steps) {
    const int multiples[] = {1, 2, 5};
    int step = 1;
    for (int base = 1, i = 0; most > steps * step; ++i) {
      if (i == 3) {
        i = 0;
        base *= 10;
      }
      step = base * multiples[i];
    }
    const int top = std::max(1, (most + step - 1) / step * step);
    if (y->max() != top) y->setRange(0, top);
    if (y->tickCount() != top / step + 1) y->setTickCount(top / step + 1);
  };
  y->setRange(0, 1);
  scale(10);
  y->setLabelFormat(QStringLiteral("%d"));
  y->setTitleText(QStringLiteral("Учеников"));
  QObject::connect(chart, &QChart::plotAreaChanged, y, [x, y, scale](const QRectF& area) {
    const int tall = QFontMetrics(y->labelsFont()).height() + 4;
    scale(std::clamp(int(area.height()) / tall, 1, 10));
    // On a short chart the axes' titles give their room to the labels (the
    // tab and the chart's title say what is counted), as on the other chart.
    const bool titled = x->isTitleVisible() ? area.height() >= 4 * tall : area.height() >= 6 * tall;
    if (x->isTitleVisible() != titled) {
      x->setTitleVisible(titled);
      y->setTitleVisible(titled);
    }
  });
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(x);
  series->attachAxis(y);
  chart->legend()->setVisible(false);
  FollowTheme(chart);
  return chart;
}

QString DistributionChartText(const std::array<int, 4>& counts) {
  QStringList bands;
  for (std::size_t b = 0; b < kGradeBands.size(); ++b)
    bands << QStringLiteral("%1 — %2").arg(QString::fromUtf16(kGradeBands[b].Label)).arg(counts[b]);
  return QStringLiteral("Последние баллы класса, учеников по баллам последней попытки: %1.")
      .arg(bands.join(QStringLiteral(", ")));
}

}  // namespace viewer
