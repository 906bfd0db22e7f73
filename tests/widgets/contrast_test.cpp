// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QPalette>

#include "P_Prim.h"
#include "support.h"

namespace {

// A high-contrast scheme as a theme gives it: black faces, white text (or
// another light text colour), and a dark grey one like a dark desktop's.
QPalette DarkPalette(QColor face, QColor text) {
  QPalette p = QApplication::palette();
  for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) p.setColor(role, face);
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) p.setColor(role, text);
  return p;
}

// The application palette for one test, the one before it put back after.
class PaletteScope {
 public:
  explicit PaletteScope(const QPalette& p) : before_(QApplication::palette()) { QApplication::setPalette(p); }
  ~PaletteScope() { QApplication::setPalette(before_); }

 private:
  QPalette before_;
};

TColor Rgb(QColor c) { return RGB(c.red(), c.green(), c.blue()); }

// The colour that a text is drawn in, read from the pixels: the commonest
// one besides the face (the glyphs' edges blend into the face in many
// shades, their strokes are of the one colour).
QRgb TextColour(const QImage& image, QRgb face) {
  QHash<QRgb, int> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++seen[image.pixel(x, y) & 0xFFFFFF];
  seen.remove(face & 0xFFFFFF);
  QRgb best = 0;
  int most = 0;
  for (auto it = seen.cbegin(); it != seen.cend(); ++it)
    if (it.value() > most) most = it.value(), best = it.key();
  return best;
}

QImage Part(TControl* control, const QRect& part) {
  const QImage all = Render(control->Widget());
  return part.isEmpty() ? all : all.copy(part);
}

}  // namespace

// Which colour a text takes on which face: the layouts' fixed colours, the
// theme's own colours, on the light default face and on two dark ones.
TEST(Contrast, FixedColoursUnderTheRatioTakeTheThemesTextOnADarkFace) {
  const TColor white = clWhite, black = clBlack;
  const TColor grey = RGB(0x35, 0x35, 0x35), yellow = clYellow;
  EXPECT_NEAR(ContrastRatio(clBlack, clWhite), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(clNavy, clNavy), 1.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(clRed, clBlack), 5.25, 0.01);
  EXPECT_NEAR(ContrastRatio(clTeal, RGB(0xef, 0xef, 0xef)), 4.15, 0.01);

  const struct {
    const char* what;
    QColor face, text;  // the palette's; an invalid face keeps the default one
    TColor color, on;   // the text's colour, on the face of this colour
    TColor expected;
  } cases[] = {
      // The default light palette: nothing changes, teal and green under 4.5 there too.
      {"navy, light", {}, {}, clNavy, clBtnFace, clNavy},
      {"teal, light (4.1:1)", {}, {}, clTeal, clBtnFace, clTeal},
      {"green, light (4.5:1 less a little)", {}, {}, clGreen, clBtnFace, clGreen},
      {"yellow, light", {}, {}, clYellow, clBtnFace, clYellow},
      // Black faces, white text.
      {"navy, black", Qt::black, Qt::white, clNavy, clBtnFace, clWindowText},
      {"maroon, black", Qt::black, Qt::white, clMaroon, clBtnFace, clWindowText},
      {"purple, black", Qt::black, Qt::white, clPurple, clBtnFace, clWindowText},
      {"teal, black (4.4:1)", Qt::black, Qt::white, clTeal, clBtnFace, clWindowText},
      {"green, black (4.1:1)", Qt::black, Qt::white, clGreen, clBtnFace, clWindowText},
      {"red, black (5.3:1)", Qt::black, Qt::white, clRed, clBtnFace, clRed},
      {"the theme's own text colour", Qt::black, Qt::white, clWindowText, clBtnFace, clWindowText},
      {"grey text of the theme", Qt::black, Qt::white, clGrayText, clBtnFace, clGrayText},
      {"navy on a white face of its own", Qt::black, Qt::white, clNavy, white, clNavy},
      {"white on a black face of its own", Qt::black, Qt::white, white, black, white},
      // A dark grey face with yellow text: red is under 4.5 there.
      {"red, dark grey", grey, Qt::yellow, clRed, clBtnFace, clWindowText},
      {"yellow, dark grey", grey, Qt::yellow, yellow, clBtnFace, clYellow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PaletteScope scope(c.face.isValid() ? DarkPalette(c.face, c.text) : QApplication::palette());
    EXPECT_EQ(DarkButtonFace(), c.face.isValid());
    EXPECT_EQ(ReadableTextColor(c.color, c.on), c.expected) << std::hex << ReadableTextColor(c.color, c.on);
  }
}

// The quiz window's texts as drawn, under a dark theme that comes while the
// window is up and goes again: each control draws its text in the theme's
// colour where its fixed one is under the ratio, and in the fixed one again
// after; the pixels without the theme are the pixels from before it.
TEST(Contrast, QuizWindowFollowsAThemeThatComesAndGoes) {
  TForm2 form;
  form.Edit1->Show();
  // More of the text's pixels than of the caret's.
  form.Edit1->SetText(QStringLiteral("12345"));
  form.Label4->Show();
  form.Show();
  QApplication::processEvents();
  const struct {
    TControl* control;
    QRect part;  // what holds the text without a frame or rim, in the control (empty: all of it)
    TColor fixed;
  } texts[] = {
      {form.Panel1, {4, 4, 345, 49}, clNavy},
      {form.Edit1, {3, 3, 139, 18}, clNavy},
      {form.Label4, {}, clGreen},
      {form.rdlEllipseButton1, {12, 12, 25, 25}, clPurple},
      {form.rdlEllipseButton4, {12, 12, 25, 25}, clRed},
  };
  const QImage before = Render(&form);
  for (const auto& t : texts) {
    SCOPED_TRACE(t.control->Name.toStdString());
    const QImage part = Part(t.control, t.part);
    const TColor face = t.control == form.Edit1 ? clWindow : clBtnFace;
    EXPECT_EQ(TextColour(part, ToQColor(face).rgb()), ToQColor(t.fixed).rgb() & 0xFFFFFF);
  }
  {
    PaletteScope scope(DarkPalette(Qt::black, QColor(0xff, 0xff, 0x00)));
    QApplication::processEvents();
    for (const auto& t : texts) {
      SCOPED_TRACE(t.control->Name.toStdString());
      const QImage part = Part(t.control, t.part);
      const QRgb text = TextColour(part, qRgb(0, 0, 0));
      const TColor expected = t.fixed == clRed ? clRed : clYellow;
      EXPECT_EQ(text, ToQColor(expected).rgb() & 0xFFFFFF) << std::hex << text;
      EXPECT_GE(ContrastRatio(Rgb(QColor(text)), clBlack), kLeastTextContrast);
    }
  }
  QApplication::processEvents();
  EXPECT_EQ(Render(&form), before);
  form.Hide();
}
