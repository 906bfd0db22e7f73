// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <memory>
#include <set>

#include "P_Prim.h"
#include "P_Titul.h"
#include "controls/EllipseButton.h"
#include "controls/Label3D.h"
#include "support.h"

// These run in a second pass of the widget tests with QT_SCALE_FACTOR=2.
namespace {
// Compares fuzzily because the ratio is a floating-point value. Each test asks this first and
// skips itself at any other scale, where the doubled pixel numbers below would not hold.
bool AtScaleTwo() { return qFuzzyCompare(qApp->devicePixelRatio(), 2.0); }

// Resolves system colours such as clBtnFace to real RGB values, then drops the alpha byte that
// qRgb sets, so results compare equal to image pixels masked the same way.
QRgb Px(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)) & 0xFFFFFF;
}
}  // namespace

TEST(HighDpi, WindowsKeepTheirLayoutInLogicalPixels) {
  if (!AtScaleTwo()) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
  EXPECT_EQ(Form1->pos(), QPoint(254, 146));
  EXPECT_EQ(Form1->size(), QSize(536, 341));
  EXPECT_EQ(Form2->size(), QSize(537, 341));
  EXPECT_EQ(QRect(Form1->Button2->Left(), Form1->Button2->Top(), Form1->Button2->Width(), Form1->Button2->Height()),
            QRect(320, 296, 153, 25));
  Form1->Show();
  const QImage window = Form1->grab().toImage();
  // The grab is in device pixels: 536 x 341 logical becomes 1072 x 682.
  EXPECT_EQ(window.size(), QSize(1072, 682));
  // The picture is drawn at its logical size, 177 x 177.
  const QImage& picture = Form1->Image1->Picture();
  // Logical point (88, 88) of the picture, offset by (48, 56) in the window, is device pixel (272,
  // 288).
  EXPECT_EQ(window.pixel(2 * (48 + 88), 2 * (56 + 88)) & 0xFFFFFF, picture.pixel(88, 88) & 0xFFFFFF);
  Form1->Hide();
}

TEST(HighDpi, RoundButtonDrawsSharpAtDeviceResolution) {
  if (!AtScaleTwo()) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
  // Declared before the button, so it is destroyed after it.
  TForm form;
  TrdlEllipseButton button(&form);
  button.SetBounds(0, 0, 49, 49);
  form.Show();
  button.DrawNormal();
  const QImage& img = button.Image();
  ASSERT_EQ(img.size(), QSize(98, 98));
  EXPECT_DOUBLE_EQ(img.devicePixelRatio(), 2.0);
  // Every rim pixel is one of the rim colours: no blurred, scaled-up edge.
  const std::set<QRgb> allowed = {Px(clBlack), Px(clWhite), Px(clBtnShadow), Px(clBtnFace)};
  for (int y = 0; y < 98; ++y)
    for (int x = 0; x < 98; ++x) {
      // Selects a ring between radii 41 and 51 around (47.5, 47.5), the middle of device pixels 0
      // to 95. Pixel (48, 94) is about 46.5 away and is tested; corner (0, 0), about 67 away, is
      // not.
      const bool rim = std::abs(std::hypot(x - 47.5, y - 47.5) - 46) < 5;
      if (!rim) continue;
      ASSERT_TRUE(allowed.count(img.pixel(x, y) & 0xFFFFFF)) << x << "," << y;
    }
  // The outer rim at the bottom is one logical pixel: two device rows of black.
  EXPECT_EQ(img.pixel(48, 2 * 47) & 0xFFFFFF, Px(clBlack));
  EXPECT_EQ(img.pixel(48, 2 * 47 + 1) & 0xFFFFFF, Px(clBlack));
  // Row 96 starts logical row 48, just outside the rim.
  EXPECT_EQ(img.pixel(48, 2 * 48) & 0xFFFFFF, Px(clBtnFace));
  form.Hide();
}

TEST(HighDpi, LabelFrameIsTwoDevicePixelsPerLine) {
  if (!AtScaleTwo()) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
  TForm form;
  TLabel3D label(&form);
  label.SetBounds(0, 0, 40, 20);
  label.SetColor(clWhite);
  label.SetBorderStyle(TLabel3DBorderStyle::lbNormal);
  label.SetBorderColor(clGreen);
  const QImage img = label.grab().toImage();
  ASSERT_EQ(img.size(), QSize(80, 40));
  // Column 40 is halfway along the top edge, away from the corners.
  EXPECT_EQ(img.pixel(40, 0) & 0xFFFFFF, Px(clGreen));
  EXPECT_EQ(img.pixel(40, 1) & 0xFFFFFF, Px(clGreen));
  EXPECT_EQ(img.pixel(40, 2) & 0xFFFFFF, Px(clWhite));
  // Column 79 is the last device column, so this checks the right edge.
  EXPECT_EQ(img.pixel(79, 20) & 0xFFFFFF, Px(clGreen));
}
