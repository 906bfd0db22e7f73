// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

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
