// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QtTest/QTest>

#include <memory>

#include "controls/EllipseButton.h"
#include "support.h"
#include "sys/sysutils.h"

namespace {

QRgb Px(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)) & 0xFFFFFF;
}

constexpr TColor kCaption = RGB(128, 0, 128);

struct Fixture {
  std::unique_ptr<TForm> form = std::make_unique<TForm>();
  TrdlEllipseButton* button;
  int clicks = 0;

  explicit Fixture(int w = 49, int h = 49) {
    form->SetClientSize(200, 200);
    button = new TrdlEllipseButton(form.get());
    button->SetBounds(20, 20, w, h);
    TFont f;
    f.Height = 19;
    f.Bold = true;
    f.Color = kCaption;
    button->SetFont(f);
    button->SetCaption(QStringLiteral("ok"));
    button->OnClick = [this](TObject*) { ++clicks; };
  }
  QRgb At(int x, int y) const { return button->Image().pixel(x, y) & 0xFFFFFF; }

  void Send(QEvent::Type type, Qt::MouseButton b, QPoint p, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(p), button->mapToGlobal(QPointF(p)), b, held, Qt::NoModifier);
    QApplication::sendEvent(button, &e);
  }
  void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { Send(QEvent::MouseButtonPress, b, p, b); }
  void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { Send(QEvent::MouseButtonRelease, b, p, {}); }
  void MoveHeld(QPoint p) { Send(QEvent::MouseMove, Qt::NoButton, p, Qt::LeftButton); }
};

enum class Look { Normal, Raised, Pressed };

// The rim pixels that tell the three looks apart, for a button of w x h.
void ExpectLook(const Fixture& f, Look look, int w, int h, int line = __builtin_LINE()) {
  SCOPED_TRACE(testing::Message() << "look checked at line " << line);
  const QRgb black = Px(clBlack), white = Px(clWhite), shadow = Px(clBtnShadow);
  const int mx = (w - 1) / 2, my = (h - 1) / 2;
  // Outer rim, lower-right half: box (0,0)-(w-1,h-1) covers pixels 0 .. w-2.
  EXPECT_EQ(f.At(mx, h - 2), look == Look::Pressed ? white : black) << "outer bottom";
  EXPECT_EQ(f.At(w - 2, my), look == Look::Pressed ? white : black) << "outer right";
  // Inner rim, upper-left half: box (1,1)-(w-2,h-2) covers pixels 1 .. w-3.
  EXPECT_EQ(f.At(mx, 1), look == Look::Pressed ? black : white) << "inner top";
  EXPECT_EQ(f.At(1, my), look == Look::Pressed ? black : white) << "inner left";
  // The ellipse's own outline, box (0,0)-(w-2,h-2), shows at the top and left.
  EXPECT_EQ(f.At(mx, 0), black) << "outline top";
  EXPECT_EQ(f.At(0, my), black) << "outline left";
  // Only the normal look draws the inner shadow on the lower-right half.
  EXPECT_EQ(f.At(mx, h - 3), look == Look::Normal ? shadow : black) << "inner bottom";
  EXPECT_EQ(f.At(w - 3, my), look == Look::Normal ? shadow : black) << "inner right";
}

struct Box {
  int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
  bool Empty() const { return maxX < 0; }
};

Box CaptionBox(const QImage& img) {
  Box b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == Px(kCaption)) {
        b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
      }
  return b;
}

}  // namespace

TEST(EllipseButton, ConstructedFiftySquareWithFaceColour) {
  TForm form;
  TrdlEllipseButton b(&form);
  EXPECT_EQ(b.Width(), 50);
  EXPECT_EQ(b.Height(), 50);
  EXPECT_EQ(b.Color(), clBtnFace);
  EXPECT_TRUE(b.Caption().isEmpty());
  EXPECT_FALSE(b.TabStop());
  EXPECT_EQ(b.TabOrder(), -1);
  EXPECT_EQ(b.Widget()->focusPolicy(), Qt::NoFocus);
}

TEST(EllipseButton, ThreeLooksAtTwoSizes) {
  for (QSize size : {QSize(49, 49), QSize(80, 40)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    Fixture f(size.width(), size.height());
    const int w = size.width(), h = size.height();
    ExpectLook(f, Look::Normal, w, h);
    // Outside the circle the square keeps the face colour.
    EXPECT_EQ(f.At(w - 1, h - 1), Px(clBtnFace));
    EXPECT_EQ(f.At(0, 0), Px(clBtnFace));
    f.button->DrawPressed();
    ExpectLook(f, Look::Pressed, w, h);
    f.button->DrawRaised();
    ExpectLook(f, Look::Raised, w, h);
    f.button->DrawNormal();
    ExpectLook(f, Look::Normal, w, h);
  }
}

TEST(EllipseButton, CaptionCentredAndPressedTwoPixelsOn) {
  Fixture f;
  const Box normal = CaptionBox(f.button->Image());
  ASSERT_FALSE(normal.Empty());
  EXPECT_NEAR((normal.minX + normal.maxX) / 2.0, 24, 2.5);
  EXPECT_NEAR((normal.minY + normal.maxY) / 2.0, 24, 3.5);
  f.button->DrawPressed();
  const Box pressed = CaptionBox(f.button->Image());
  EXPECT_EQ(pressed.minX, normal.minX + 2);
  EXPECT_EQ(pressed.minY, normal.minY + 2);
  EXPECT_EQ(pressed.maxX, normal.maxX + 2);

  // A caption wider than the button still starts at a non-negative offset.
  f.button->SetCaption(QStringLiteral("WWWWWWWW"));
  const Box wide = CaptionBox(f.button->Image());
  ASSERT_FALSE(wide.Empty());
  EXPECT_GE(wide.minX, 0);
}

// The caption to the pixel in each look: its box of text width by font
// height stands at x = |W - width| div 2, y = |H - height| div 2 (2 pixels
// right and down in the pressed look) and holds exactly what the canvas draws
// there on the face colour. In the normal look, which fills the square
// first, no caption pixel falls outside it (the others leave what the look
// before them drew outside the circle). Also for a button that is not
// square, and for a caption wider than the button.
TEST(EllipseButton, CaptionPlacedToThePixelInEveryLook) {
  const struct {
    int w, h;
    QString caption;
    bool wider;  // than the button
  } cases[] = {
      {49, 49, QStringLiteral("ok"), false},
      {80, 40, QStringLiteral("B"), false},
      {49, 49, QStringLiteral("WWWWWWWW"), true},
      {30, 60, QStringLiteral("Выход"), true},
  };
  const struct {
    const char* name;
    void (TrdlEllipseButton::*draw)();
    int shift;
  } looks[] = {
      {"normal", &TrdlEllipseButton::DrawNormal, 0},
      {"raised", &TrdlEllipseButton::DrawRaised, 0},
      {"pressed", &TrdlEllipseButton::DrawPressed, 2},
  };
  for (const auto& c : cases) {
    Fixture f(c.w, c.h);
    f.button->SetCaption(c.caption);
    const QImage& image = f.button->Image();
    if (image.devicePixelRatio() != 1) GTEST_SKIP() << "measured in device pixels at a scale factor of 1";
    const QFontMetrics fm(ToQFont(f.button->Font()));
    const int tw = fm.horizontalAdvance(c.caption), th = fm.height();
    EXPECT_EQ(tw > c.w + 2, c.wider) << "text width " << tw;
    for (const auto& look : looks) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.caption.toStdString() << ", " << look.name);
      (f.button->*look.draw)();
      const QRect box(std::abs(c.w - tw) / 2 + look.shift, std::abs(c.h - th) / 2 + look.shift, tw, th);
      // The same text drawn by a canvas of its own at that place.
      QImage expected(image.size(), QImage::Format_RGB32);
      expected.fill(ToQColor(f.button->Color()));
      TCanvas canvas;
      canvas.SetDevice(&expected);
      canvas.Font = f.button->Font();
      canvas.Brush.Color = f.button->Color();
      canvas.TextOut(box.left(), box.top(), c.caption);
      int wrong = 0, outside = 0, inked = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const QRgb seen = f.At(x, y);
          if (box.contains(x, y)) {
            if (seen != (expected.pixel(x, y) & 0xFFFFFF) && ++wrong <= 3)
              ADD_FAILURE() << "caption pixel at " << x << "," << y;
            if (seen == Px(kCaption)) ++inked;
          } else if (seen == Px(kCaption)) {
            ++outside;
          }
        }
      EXPECT_EQ(wrong, 0);
      if (look.draw == &TrdlEllipseButton::DrawNormal) {
        EXPECT_EQ(outside, 0) << "caption pixels outside its box";
        EXPECT_GT(inked, 0) << "no caption drawn";
      }
    }
  }
}

TEST(EllipseButton, SettersRedrawEveryTime) {
  Fixture f;
  f.button->DrawPressed();
  f.button->SetColor(f.button->Color());  // the same colour: still the normal look
  ExpectLook(f, Look::Normal, 49, 49);
  f.button->DrawPressed();
  f.button->SetCaption(f.button->Caption());
  ExpectLook(f, Look::Normal, 49, 49);
  f.button->SetColor(clYellow);
  EXPECT_EQ(f.At(24, 8), Px(clYellow));
}

TEST(EllipseButton, HitTestUsesTheWidthForTheRadius) {
  const struct {
    int w, h, x, y;
    bool inside;
  } cases[] = {
      {49, 49, 24, 24, true},  {49, 49, 24, 1, true},   {49, 49, 24, 0, false},
      {49, 49, 40, 41, true},  // sqrt(545) = 23.3 rounds to 23
      {49, 49, 41, 41, false}, // sqrt(578) = 24.04 rounds to 24
      {49, 49, 0, 0, false},   {49, 49, 47, 24, true},  {49, 49, 48, 24, false},
      {80, 40, 40, 0, true},   {80, 40, 79, 20, true},  {80, 40, 0, 20, false},
      {80, 40, 40, 39, true},
  };
  for (const auto& c : cases) {
    Fixture f(c.w, c.h);
    EXPECT_EQ(f.button->HitTest(c.x, c.y), c.inside) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

// Every point of the control against the rule worked out exactly: the
// distance rounded to the nearest integer is at most cx - 1, that is (no
// distance between whole points ends in exactly .5) the distance is below
// cx - 0.5. Rounding and truncation part at distances from cx - 0.5 up to cx;
// each size has such points.
TEST(EllipseButton, HitTestOnEveryPointOfSquareAndOblongButtons) {
  for (const auto& [w, h] : {std::pair{49, 49}, std::pair{50, 50}, std::pair{80, 40}, std::pair{30, 60}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Fixture f(w, h);
    const int cx = w / 2, cy = h / 2;
    int parting = 0, wrong = 0;
    for (int y = -2; y < h + 2; ++y)
      for (int x = -2; x < w + 2; ++x) {
        const long long d2 = 1LL * (cx - x) * (cx - x) + 1LL * (cy - y) * (cy - y);
        const bool inside = 4 * d2 < 1LL * (2 * cx - 1) * (2 * cx - 1);
        const bool truncatedInside = d2 < 1LL * cx * cx;
        if (inside != truncatedInside) ++parting;
        if (f.button->HitTest(x, y) != inside) {
          if (++wrong <= 5) ADD_FAILURE() << "HitTest(" << x << ", " << y << ") should be " << inside;
        }
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(parting, 0);
  }
  // The point named for it: sqrt(13^2 + 20^2) = 23.85 rounds to 24, outside.
  Fixture f;
  EXPECT_FALSE(f.button->HitTest(37, 44));
}

// Entering draws nothing (only the handler runs), and a size change draws the
// normal look at once, over whatever look was there.
TEST(EllipseButton, EnteringDrawsNothingAndASizeChangeDrawsNormal) {
  Fixture f;
  f.form->Show();
  QApplication::processEvents();
  int enters = 0;
  f.button->OnMouseEnter = [&](TObject*) { ++enters; };
  for (auto look : {&TrdlEllipseButton::DrawPressed, &TrdlEllipseButton::DrawNormal}) {
    (f.button->*look)();
    const QImage before = f.button->Image();
    QEnterEvent enter(QPointF(24, 24), f.button->mapTo(f.form.get(), QPointF(24, 24)),
                      f.button->mapToGlobal(QPointF(24, 24)));
    QApplication::sendEvent(f.button, &enter);
    EXPECT_EQ(f.button->Image(), before);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.button, &leave);
  }
  EXPECT_EQ(enters, 2);
  f.button->DrawPressed();
  f.button->SetBounds(20, 20, 61, 61);
  ExpectLook(f, Look::Normal, 61, 61);
  f.button->DrawPressed();
  f.button->SetWidth(49);
  f.button->SetHeight(49);
  ExpectLook(f, Look::Normal, 49, 49);
  f.form->Hide();
}

TEST(EllipseButton, PressReleaseAndClick) {
  Fixture f;
  const QPoint centre(24, 24), corner(1, 1);

  // Inside the circle: pressed on the way down, click and raised on the way up.
  f.Press(centre);
  ExpectLook(f, Look::Pressed, 49, 49);
  f.Release(centre);
  EXPECT_EQ(f.clicks, 1);
  ExpectLook(f, Look::Raised, 49, 49);

  // A corner of the square outside the circle: nothing drawn, yet it clicks.
  f.button->DrawNormal();
  const QImage before = f.button->Image();
  f.Press(corner);
  EXPECT_EQ(f.button->Image(), before);
  f.Release(corner);
  EXPECT_EQ(f.clicks, 2);
  EXPECT_EQ(f.button->Image(), before);

  // The right button looks pressed too, but only the left one clicks.
  f.Press(centre, Qt::RightButton);
  ExpectLook(f, Look::Pressed, 49, 49);
  f.Release(centre, Qt::RightButton);
  EXPECT_EQ(f.clicks, 2);

  // A later repaint shows the normal look.
  f.Press(centre);
  ExpectLook(f, Look::Pressed, 49, 49);
  Render(f.button);
  ExpectLook(f, Look::Normal, 49, 49);
  f.Release(centre);
  EXPECT_EQ(f.clicks, 3);
}

TEST(EllipseButton, CapturedPressLeavingTheButton) {
  Fixture f;
  int leaves = 0, enters = 0;
  f.button->OnMouseLeave = [&](TObject*) { ++leaves; };
  f.button->OnMouseEnter = [&](TObject*) { ++enters; };
  f.Press({24, 24});
  EXPECT_EQ(enters, 1);
  ExpectLook(f, Look::Pressed, 49, 49);
  // Off the button while held: the raised look, the press goes on.
  f.MoveHeld({70, 70});
  EXPECT_EQ(leaves, 1);
  ExpectLook(f, Look::Raised, 49, 49);
  // Released outside the square: no click, nothing drawn.
  f.button->DrawPressed();
  f.Release({70, 70});
  EXPECT_EQ(f.clicks, 0);
  ExpectLook(f, Look::Pressed, 49, 49);

  // Back in while held, released outside the circle but inside the square: a click.
  f.Press({24, 24});
  f.MoveHeld({70, 70});
  f.MoveHeld({1, 1});
  EXPECT_EQ(enters, 3);
  EXPECT_EQ(leaves, 2);
  f.Release({1, 1});
  EXPECT_EQ(f.clicks, 1);
}

TEST(EllipseButton, DoubleClickGivesOneClick) {
  Fixture f;
  f.form->Show();
  QApplication::processEvents();
  // Through the platform's own event path, as a real mouse would come: there
  // the second press of a double-click reaches a widget as a double-click event.
  QWindow* window = f.form->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPoint p = f.button->mapTo(f.form.get(), QPoint(24, 24));
  QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, p, 20);
  QApplication::processEvents();
  const int quick = f.clicks;
  ExpectLook(f, Look::Raised, 49, 49);  // the second press drew, its release too
  // Far apart in time: two clicks.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, p, QApplication::doubleClickInterval() + 50);
  QApplication::processEvents();
  EXPECT_EQ(quick, 1);
  EXPECT_EQ(f.clicks, 2);
  f.form->Hide();
}

TEST(EllipseButton, EnterAndSpaceClickOnKeyRelease) {
  Fixture f;
  f.form->Show();
  f.button->SetFocus();
  for (int key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
    const int before = f.clicks;
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(f.button, &down);
    EXPECT_EQ(f.clicks, before) << "clicked on key press";
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(f.button, &up);
    EXPECT_EQ(f.clicks, before + 1) << key;
  }
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(f.button, &up);
  EXPECT_EQ(f.clicks, 3);
  f.form->Hide();
}


TEST(EllipseButton, FailingClickLeavesThePressedLook) {
  Fixture f;
  f.button->OnClick = [](TObject*) { throw Exception(u"'99999999999' is not a valid integer value"); };
  QString shown;
  Later([&] {
    QMessageBox* box = OpenErrorBox();
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->accept();
  });
  f.Press({24, 24});
  f.Release({24, 24});
  EXPECT_EQ(shown, QStringLiteral("'99999999999' is not a valid integer value."));
  ExpectLook(f, Look::Pressed, 49, 49);
  // The next click that works draws the raised look as usual.
  f.button->OnClick = [](TObject*) {};
  f.Press({24, 24});
  f.Release({24, 24});
  ExpectLook(f, Look::Raised, 49, 49);
}
