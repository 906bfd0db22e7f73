// SPDX-License-Identifier: GPL-3.0-or-later
// The charts as drawn at the window's size: the time axis's labels, the
// legend's names, the pupils' colours, the class's mean past twelve pupils,
// and the charts' text for a screen reader.

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QHash>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPalette>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "support.h"
#include "viewer/charts.h"

using namespace viewer;

namespace {

std::int64_t Written(QDate date, QTime time) { return QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch(); }

PupilSummary Pupil(const QString& name, std::vector<std::pair<std::int64_t, int>> runs) {
  PupilSummary p;
  p.Name = name;
  p.Key = name.toLower();
  double sum = 0;
  for (auto [when, score] : runs) {
    p.Runs.push_back(PupilRun{score, when, 0});
    sum += score;
    p.Best = std::max(p.Best, score);
  }
  p.Last = runs.back().second;
  p.Mean = sum / double(runs.size());
  if (runs.size() > 1) p.Trend = p.Last - (sum - p.Last) / double(runs.size() - 1);
  return p;
}

// The texts the chart shows, as its view draws them at the given size.
QStringList DrawnTexts(QChart* chart, QSize size) {
  QChartView view(chart);
  view.resize(size);
  view.show();
  QApplication::processEvents();
  QStringList texts;
  for (QGraphicsItem* item : view.scene()->items())
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible()) texts << text->toPlainText();
  view.setChart(new QChart);  // the view deletes the chart it holds
  return texts;
}

std::vector<const PupilSummary*> Pointers(const std::vector<PupilSummary>& pupils) {
  std::vector<const PupilSummary*> out;
  for (const PupilSummary& p : pupils) out.push_back(&p);
  return out;
}

// The size of the window's chart at 1200 x 760, and at 1024 x 600 (where
// the summary takes most of the height).
const QSize kChartSize(520, 380);
const QSize kSmallChartSize(400, 190);

}  // namespace

// Whatever the span of the runs, the time axis never shows one label twice
// and never cuts one.
TEST(Charts, TimeAxisLabelsAreWholeAndDistinct) {
  const QDate day(2026, 9, 6);
  const struct {
    const char* what;
    std::int64_t first, last;
    const char* pattern;  // of a label
  } cases[] = {
      {"twenty minutes", Written(day, QTime(9, 0)), Written(day, QTime(9, 20)), "^\\d\\d:\\d\\d$"},
      {"half a minute", Written(day, QTime(9, 0)), Written(day, QTime(9, 0, 30)), "^\\d\\d:\\d\\d:\\d\\d$"},
      {"a morning", Written(day, QTime(8, 0)), Written(day, QTime(13, 5)), "^\\d\\d:\\d\\d$"},
      {"three days", Written(day, QTime(9, 0)), Written(day.addDays(3), QTime(9, 40)), "^\\d\\d\\.\\d\\d \\d\\d:\\d\\d$"},
      {"four and a half days", Written(day, QTime(9, 0)), Written(day.addDays(4), QTime(21, 0)), "^\\d\\d\\.\\d\\d\\.\\d\\d$"},
      {"a school year", Written(day, QTime(9, 0)), Written(day.addDays(280), QTime(9, 0)), "^\\d\\d\\.\\d\\d\\.\\d\\d$"},
  };
  for (const auto& c : cases)
    for (const QSize size : {kChartSize, kSmallChartSize}) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(size.width());
    const PupilSummary p = Pupil(QStringLiteral("Аня"), {{c.first, 20}, {c.last, 30}});
    const QRegularExpression label(QString::fromLatin1(c.pattern));
    QStringList times;
    for (const QString& t : DrawnTexts(BuildProgressChart({&p}), size))
      if (label.match(t).hasMatch()) times << t;
    EXPECT_GE(times.size(), 2) << DrawnTexts(BuildProgressChart({&p}), size).join(u'|').toStdString();
    EXPECT_EQ(QSet<QString>(times.begin(), times.end()).size(), times.size()) << times.join(u'|').toStdString();
    // Qt's charts cut a label that does not fit with three dots.
    for (const QString& t : DrawnTexts(BuildProgressChart({&p}), size))
      EXPECT_FALSE(t.endsWith(QStringLiteral("...")) || t.contains(u'…')) << t.toStdString() << " in " << DrawnTexts(BuildProgressChart({&p}), size).join(u'|').toStdString();
    }
}

// The score axis spans a whole run of forty, labelled every 5 points where
// the plot is tall enough, else every 10, else every 20.
TEST(Charts, ScoreAxisSpansTheRunInStepsThatFit) {
  const QDate day(2026, 9, 6);
  const PupilSummary p = Pupil(QStringLiteral("Аня"), {{Written(day, QTime(9, 0)), 20}, {Written(day, QTime(9, 20)), 30}});
  const struct {
    QSize size;
    const char* labels;
  } cases[] = {
      {kChartSize, "0|5|10|15|20|25|30|35|40"},
      {QSize(400, 210), "0|10|20|30|40"},
      {QSize(400, 145), "0|20|40"},
  };
  const QRegularExpression score(QStringLiteral("^\\d+$"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.height());
    QList<int> shown;
    for (const QString& t : DrawnTexts(BuildProgressChart({&p}), c.size))
      if (score.match(t).hasMatch()) shown << t.toInt();
    std::sort(shown.begin(), shown.end());
    QStringList texts;
    for (int v : shown) texts << QString::number(v);
    EXPECT_EQ(texts.join(u'|').toStdString(), c.labels);
  }
}

// Twelve pupils: twelve colours, twelve names in the legend, each drawn
// whole; a thirteenth turns the chart into the class's mean per day and the
// chosen pupils' last scores, and its title says so.
TEST(Charts, TwelvePupilsEachTheirOwnColourAndNameMoreTheClassMean) {
  const QDate day(2026, 9, 1);
  std::vector<PupilSummary> pupils;
  for (int i = 0; i < 30; ++i)
    pupils.push_back(Pupil(QStringLiteral("Ученик %1 Фамилия").arg(i + 1, 2, 10, QChar(u'0')),
                           {{Written(day, QTime(9, 0)), i}, {Written(day.addDays(1), QTime(9, 0)), 40 - i},
                            {Written(day.addDays(9), QTime(9, 0)), 10 + i}}));
  const std::vector<const PupilSummary*> all = Pointers(pupils);
  const std::vector<const PupilSummary*> twelve(all.begin(), all.begin() + kMostLines);

  std::unique_ptr<QChart> chart(BuildProgressChart(twelve, pupils));
  QSet<QRgb> colours;
  QStringList names;
  for (QAbstractSeries* s : chart->series())
    if (auto* line = qobject_cast<QLineSeries*>(s)) {
      colours.insert(line->pen().color().rgb());
      names << line->name();
    }
  EXPECT_EQ(names.size(), kMostLines);
  EXPECT_EQ(colours.size(), kMostLines) << "no colour twice among twelve lines";
  const QStringList drawn = DrawnTexts(chart.release(), kChartSize);
  for (const QString& n : names) EXPECT_TRUE(drawn.contains(n)) << n.toStdString() << " in " << drawn.join(u'|').toStdString();

  const std::vector<const PupilSummary*> thirteen(all.begin(), all.begin() + kMostLines + 1);
  chart.reset(BuildProgressChart(thirteen, pupils));
  EXPECT_EQ(chart->title(), QStringLiteral("Выбрано учеников: 13"));
  QStringList series;
  for (QAbstractSeries* s : chart->series())
    if (qobject_cast<QLineSeries*>(s) || qobject_cast<QScatterSeries*>(s)) series << s->name();
  EXPECT_EQ(series, (QStringList{QStringLiteral("Среднее класса по дням"), QStringLiteral("Последние баллы выбранных")}));
  // The four bands, then the mean and the last scores.
  ASSERT_EQ(chart->series().size(), 6);
  auto* mean = qobject_cast<QLineSeries*>(chart->series()[4]);
  ASSERT_NE(mean, nullptr);
  // Three days; on the first the thirty pupils scored 0 ... 29.
  ASSERT_EQ(mean->count(), 3);
  EXPECT_DOUBLE_EQ(mean->at(0).y(), 14.5);
  EXPECT_DOUBLE_EQ(mean->at(1).y(), 25.5);
  EXPECT_DOUBLE_EQ(mean->at(2).y(), 24.5);
  auto* last = qobject_cast<QScatterSeries*>(chart->series()[5]);
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->count(), 13);
  EXPECT_EQ(last->at(12).y(), 22);
}

TEST(Charts, TextSaysWhatEachChartShows) {
  const QDate day(2026, 9, 1);
  const PupilSummary petya =
      Pupil(QStringLiteral("Петя"), {{Written(day, QTime(9, 0)), 10}, {Written(day.addDays(7), QTime(9, 0)), 20}});
  const PupilSummary yura = Pupil(QStringLiteral("Юра"), {{Written(day.addDays(8), QTime(9, 0)), 39}});
  EXPECT_EQ(ProgressChartText({&petya, &yura}),
            QStringLiteral("График баллов по датам. Петя: попыток 2, последний балл 20, средний 15,0, тренд +10,0. "
                           "Юра: попыток 1, последний балл 39, средний 39,0, тренда нет."));
  EXPECT_EQ(ProgressChartText({}), QStringLiteral("График баллов: ученики не выбраны."));
  EXPECT_EQ(DistributionChartText({1, 0, 2, 3}),
            QStringLiteral("Последние баллы класса, учеников по баллам последней попытки: 0–12 — 1, 13–27 — 0, "
                           "28–35 — 2, 36–40 — 3."));
  std::vector<PupilSummary> many;
  for (int i = 0; i < 13; ++i) many.push_back(Pupil(QStringLiteral("У%1").arg(i), {{Written(day, QTime(9, i)), 20 + i}}));
  many.push_back(Pupil(QStringLiteral("Я"), {{Written(day.addDays(1), QTime(9, 0)), 8}}));
  const std::vector<const PupilSummary*> everyone = Pointers(many);
  const std::vector<const PupilSummary*> chosen(everyone.begin(), everyone.begin() + 13);
  const QString text = ProgressChartText(chosen, many);
  EXPECT_TRUE(text.startsWith(QStringLiteral("Выбрано учеников: 13; на графике среднее класса по дням и последние баллы "
                                             "выбранных. Среднее класса по дням с 01.09.2026 по 02.09.2026: от 8,0 до 26,0, "
                                             "в последний день 8,0. Последние баллы: У0 20, У1 21")))
      << text.toStdString();
}

namespace {

// The commonest colour of a chart as its view draws it (its face), and how
// many of its pixels are in the given colour.
struct Drawn {
  QRgb face = 0;
  int inText = 0;
};
Drawn DrawnColours(QChart* chart, QRgb text) {
  QChartView view(chart);
  view.resize(640, 400);
  const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QHash<QRgb, int> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++seen[image.pixel(x, y)];
  Drawn d;
  int most = 0;
  for (auto it = seen.cbegin(); it != seen.cend(); ++it)
    if (it.value() > most) most = it.value(), d.face = it.key();
  d.inText = seen.value(text | 0xFF000000u);
  return d;
}

}  // namespace

// Under a dark theme both charts take its face and its text colour; under the
// light palette they keep Qt's white chart.
TEST(Charts, FollowADarkThemeAndKeepWhiteUnderALightOne) {
  const PupilSummary ann = Pupil(QStringLiteral("Аня"), {{Written(QDate(2026, 3, 2), QTime(9, 0)), 30},
                                                         {Written(QDate(2026, 3, 9), QTime(9, 0)), 35}});
  const QRgb yellow = qRgb(0xff, 0xff, 0x00);
  const QPalette light = QApplication::palette();
  QPalette dark = light;
  for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) dark.setColor(role, QColor(0x10, 0x10, 0x10));
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) dark.setColor(role, QColor(yellow));
  for (const bool themed : {false, true}) {
    SCOPED_TRACE(themed ? "dark" : "light");
    QApplication::setPalette(themed ? dark : light);
    for (QChart* chart : {BuildProgressChart({&ann}), BuildDistributionChart({1, 0, 2, 3})}) {
      const Drawn d = DrawnColours(chart, yellow);
      EXPECT_EQ(d.face, themed ? qRgb(0x10, 0x10, 0x10) : qRgb(0xff, 0xff, 0xff)) << std::hex << d.face;
      // The title's, the axes' and the legend's texts.
      if (themed) EXPECT_GT(d.inText, 200);
      else EXPECT_EQ(d.inText, 0);
    }
  }
  // For the printed report, white whatever the theme.
  {
    const PaperCharts paper;
    for (QChart* chart : {BuildProgressChart({&ann}), BuildDistributionChart({1, 0, 2, 3})}) {
      const Drawn d = DrawnColours(chart, yellow);
      EXPECT_EQ(d.face, qRgb(0xff, 0xff, 0xff)) << "paper: " << std::hex << d.face;
      EXPECT_EQ(d.inText, 0) << "paper";
    }
  }
  QApplication::setPalette(light);
}

// The report's chart of forty-five pupils (two classes chosen): on its
// page, at the size the report draws it, every last score is named whole
// beside the plot, its own pupil's, each label apart from the others and
// inside the picture, in a smaller font where the page's chart is too short
// for the screen's.
TEST(Charts, OnPaperEveryLastScoreIsNamedWithinTheReportsChart) {
  const QDate day(2026, 9, 1);
  std::vector<PupilSummary> pupils;
  for (int i = 0; i < 45; ++i)
    pupils.push_back(Pupil(QStringLiteral("Александра%1").arg(i, 2, 10, QChar(u'0')),
                           {{Written(day, QTime(9, 0)), 40 - i}, {Written(day.addDays(1 + i % 9), QTime(9, 0)), (i * 13) % 41}}));
  const PaperCharts paper;
  QChartView view(BuildProgressChart(Pointers(pupils), pupils));
  view.resize(1000, 520);  // as the report draws it
  const QImage image = view.grab().toImage();
  if (const QByteArray shots = qgetenv("MATNAT_LAYOUT_SHOTS"); !shots.isEmpty())
    image.save(QString::fromLocal8Bit(shots) + QStringLiteral("/last-scores-paper.png"));
  QChart* chart = view.chart();
  EXPECT_EQ(chart->size(), QSizeF(image.size()));
  const QRectF whole = chart->mapRectToScene(chart->rect()), plot = chart->mapRectToScene(chart->plotArea());
  std::vector<QGraphicsSimpleTextItem*> labels;
  for (QGraphicsItem* item : view.scene()->items())
    if (auto* label = dynamic_cast<QGraphicsSimpleTextItem*>(item); label && label->isVisible()) labels.push_back(label);
  ASSERT_EQ(labels.size(), pupils.size());
  QStringList texts;
  for (QGraphicsSimpleTextItem* label : labels) {
    texts << label->text();
    EXPECT_TRUE(whole.contains(label->sceneBoundingRect())) << label->text().toStdString();
    EXPECT_GE(label->sceneBoundingRect().left(), plot.right());
    EXPECT_TRUE(label->sceneBoundingRect().center().y() >= plot.top() && label->sceneBoundingRect().center().y() <= plot.bottom())
        << label->text().toStdString() << " beside the plot";
    EXPECT_GE(label->font().pointSizeF(), 5);
    for (QGraphicsSimpleTextItem* other : labels)
      if (other != label) {
        EXPECT_LT(label->sceneBoundingRect().intersected(other->sceneBoundingRect()).height(), 0.5)
            << label->text().toStdString() << " over " << other->text().toStdString();
      }
  }
  for (const PupilSummary& p : pupils) EXPECT_TRUE(texts.contains(QStringLiteral("%1: %2").arg(p.Name).arg(p.Last))) << p.Name.toStdString();
}

// The labels of the last scores are in the theme's text colour under a dark
// theme, and in the report's dark ink on paper whatever the theme.
TEST(Charts, LastScoreLabelsTakeTheThemesTextColour) {
  const QDate day(2026, 9, 1);
  std::vector<PupilSummary> pupils;
  for (int i = 0; i < kMostLines + 1; ++i)
    pupils.push_back(Pupil(QStringLiteral("Ученик %1").arg(i), {{Written(day.addDays(i), QTime(9, 0)), 3 * i}}));
  const QColor yellow(0xff, 0xff, 0x00);
  const QPalette light = QApplication::palette();
  QPalette dark = light;
  for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) dark.setColor(role, QColor(0x10, 0x10, 0x10));
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) dark.setColor(role, yellow);
  QApplication::setPalette(dark);
  for (const bool onPaper : {false, true}) {
    SCOPED_TRACE(onPaper ? "paper" : "screen");
    std::optional<PaperCharts> paper;
    if (onPaper) paper.emplace();
    QChartView view(BuildProgressChart(Pointers(pupils), pupils));
    view.resize(640, 600);
    view.grab();
    int labels = 0;
    for (QGraphicsItem* item : view.scene()->items())
      if (auto* label = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
        ++labels;
        EXPECT_EQ(label->brush().color() == yellow, !onPaper) << label->text().toStdString();
        EXPECT_LT(label->brush().color().lightness(), onPaper ? 100 : 256);
      }
    EXPECT_EQ(labels, kMostLines + 1);
  }
  QApplication::setPalette(light);
}
