// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QtTest/QTest>

#include "support.h"

// Where a window stands on the screen's available area, by its designed
// place and size (offsets from the area's corner; a size given as "the area
// and more"): a window that fits keeps its place, one that would leave part
// of it off the area moves the least way that makes it whole, each axis on
// its own, and one larger than the area goes to the area's top-left corner
// on the axes where it is larger. The windows here have no frame: the
// offscreen platform's frame comes and goes during the first showing (the
// real X server is tested by screen.sh).
TEST(WindowPlacement, WholeOnTheAvailableAreaOrAtItsCorner) {
  const QRect area = QApplication::primaryScreen()->availableGeometry();
  const int aw = area.width(), ah = area.height();
  const struct {
    const char* what;
    QRect designed;  // relative to the area's top-left corner
    QPoint expected;
  } cases[] = {
      {"fits", {40, 30, 300, 200}, {40, 30}},
      {"off the right and bottom edges", {aw - 200, ah - 100, 300, 200}, {aw - 300, ah - 200}},
      {"off the left and top edges", {-50, -20, 300, 200}, {0, 0}},
      {"larger than the area both ways", {40, 30, aw + 100, ah + 60}, {0, 0}},
      {"larger than the area, placed before its corner", {-30, -40, aw + 100, ah + 60}, {0, 0}},
      {"wider only", {40, 30, aw + 100, 200}, {0, 30}},
      {"taller only, off the right edge", {aw - 200, 30, 300, ah + 60}, {aw - 300, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TForm form;
    form.setWindowFlag(Qt::FramelessWindowHint);
    form.SetBorderStyle(TFormBorderStyle::bsSingle);
    form.SetPosition(area.left() + c.designed.left(), area.top() + c.designed.top());
    form.SetClientSize(c.designed.width(), c.designed.height());
    form.Show();
    QApplication::processEvents();
    const QPoint at = form.frameGeometry().topLeft() - area.topLeft();
    EXPECT_EQ(at, c.expected) << "at " << at.x() << "," << at.y();
    EXPECT_EQ(form.size(), c.designed.size());
    form.Hide();
  }
}

// A window manager can carry out a configuration of the moment it framed a
// window after the window was seen whole: a window moved off the screen
// in the first moments after it showed is brought back whole; a move after
// that (the pupil's) is left as it is.
TEST(WindowPlacement, KeptWholeInTheFirstMomentsThenLeftWhereMoved) {
  const QRect area = QApplication::primaryScreen()->availableGeometry();
  TForm form;
  form.setWindowFlag(Qt::FramelessWindowHint);
  form.SetBorderStyle(TFormBorderStyle::bsSingle);
  form.SetPosition(area.left() + 40, area.top() + 30);
  form.SetClientSize(300, 200);
  form.Show();
  QApplication::processEvents();
  ASSERT_EQ(form.pos() - area.topLeft(), QPoint(40, 30));
  form.move(area.left() - 50, area.top() - 20);
  QApplication::processEvents();
  EXPECT_EQ(form.frameGeometry().topLeft() - area.topLeft(), QPoint(0, 0));
  QTest::qWait(1700);
  form.move(area.left() - 50, area.top() - 20);
  QApplication::processEvents();
  EXPECT_EQ(form.frameGeometry().topLeft() - area.topLeft(), QPoint(-50, -20));
  form.Hide();
}

// The frames Qt reported round the result window (544 x 165 as a whole) at
// a scale factor of 2 under openbox: only a frame that holds the client is
// taken, so the one of the moment between, at the origin and of no size,
// never makes the client as large again as the window.
TEST(WindowPlacement, AFrameOfTheMomentBetweenIsNotTakenForTheFrame) {
  const struct {
    QRect frame, client;
    bool taken;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0, 544, 165}, false},           // being reparented
      {{0, 0, 544, 165}, {0, 0, 1088, 330}, false},      // a frame of an older size
      {{95, 159, 1090, 343}, {96, 172, 1088, 330}, true},  // openbox's frame
      {{184, 169, 544, 165}, {184, 169, 544, 165}, true},  // no frame (yet)
  };
  for (const auto& c : cases)
    EXPECT_EQ(FrameMayBeTrue(c.frame, c.client), c.taken)
        << c.frame.width() << "x" << c.frame.height() << " round " << c.client.width() << "x" << c.client.height();
}
