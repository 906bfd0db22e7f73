// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include <memory>

#include "controls/Label3D.h"
#include "support.h"

namespace {

// Checks how a TLabel3D paints and when it repaints, by rendering it to an image and comparing
// pixels. A test builds a Fixture, sets properties on its label and takes an Image; the gradient
// and frame tests read pixels at computed positions, while the text tests let Find measure the
// area one exact colour covers. Expected colours pass through Px first, and comparisons mask off
// the alpha byte. The repaint test alone counts paint events instead, so its form must be shown
// and the event queue drained before counting starts.
constexpr TColor kBackground = RGB(250, 250, 250);
// The four label colours differ from each other and from the window's RGB(1, 2, 3), so an exact
// match tells which part of the label drew a pixel.
constexpr TColor kText = RGB(200, 0, 0);
constexpr TColor kHighlight = RGB(255, 255, 0);
constexpr TColor kShadow = RGB(0, 0, 200);

// Converts to Qt's layout before comparing, because a TColor keeps red in its low byte and a QRgb
// keeps blue there: RGB(200, 0, 0) is 0x0000C8 as a TColor but 0xC80000 in the colour bytes of a
// QRgb. ColorToRGB first resolves system colours such as clBtnHighlight, which hold an index and
// no colour bytes.
QRgb Px(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// A window of a colour the label never uses, holding one label.
struct Fixture {
  std::unique_ptr<TForm> form = std::make_unique<TForm>();
  TLabel3D* label;

  explicit Fixture(int w = 120, int h = 60) {
    form->SetColor(RGB(1, 2, 3));
    // Leaves a margin of 10 pixels on each side of the label, so label pixel (0, 0) is window
    // pixel (10, 10).
    form->SetClientSize(w + 20, h + 20);
    label = new TLabel3D(form.get());
    label->SetBounds(10, 10, w, h);
    label->SetColor(kBackground);
    TFont f;
    f.Name = QStringLiteral("DejaVu Sans");
    f.Height = 36;
    f.Bold = true;
    f.Color = kText;
    label->SetFont(f);
    label->SetHighLightColor(kHighlight);
    label->SetShadowColor(kShadow);
  }
  // Coordinates in this image start at the label's own corner, not the window's.
  QImage Image() const { return Render(label); }
};

struct Blob {
  int count = 0;
  double cx = 0, cy = 0;
  // The starting values are reversed so that the first match replaces them all. They stay that way
  // when nothing matches, so check count before trusting the box.
  int minY = 1 << 20, maxY = -1, minX = 1 << 20, maxX = -1;
};

// Counts exact matches only: antialiased glyph edges are blends of two colours and are left out,
// so the box can be slightly tighter than the drawn text. The bounds are inclusive.
Blob Find(const QImage& img, QRgb colour) {
  Blob b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
        ++b.count;
        b.cx += x;
        b.cy += y;
        b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
      }
  // The sums become means here; without a match they stay 0 instead of becoming 0/0.
  if (b.count) b.cx /= b.count, b.cy /= b.count;
  return b;
}

}  // namespace

TEST(Label3D, InitialValues) {
  Fixture f;
  // A second label is needed because Fixture has already changed the colours of its own. It is
  // declared after the fixture and so is destroyed before the form.
  TLabel3D fresh(f.form.get());
  EXPECT_EQ(fresh.FirstColor(), clWhite);
  EXPECT_EQ(fresh.LastColor(), clTeal);
  EXPECT_FALSE(fresh.FillGradient());
  EXPECT_EQ(fresh.GradientOrientation(), TGradientOrientation::goHorizontal);
  EXPECT_EQ(fresh.HighLightColor(), clBtnHighlight);
  EXPECT_EQ(fresh.ShadowColor(), clBtnShadow);
  EXPECT_EQ(fresh.Bevel(), TLabel3DBevel::blRaised);
  EXPECT_EQ(fresh.ShadowSize(), 1);
  EXPECT_EQ(fresh.BorderColor(), clBlack);
  EXPECT_EQ(fresh.BorderWidth(), 1);
  EXPECT_EQ(fresh.BorderStyle(), TLabel3DBorderStyle::lbNone);
  EXPECT_FALSE(fresh.AutoSize());
}

TEST(Label3D, GradientStepsTruncateBetweenExactEnds) {
  for (auto orientation : {TGradientOrientation::goHorizontal, TGradientOrientation::goVertical}) {
    const bool horizontal = orientation == TGradientOrientation::goHorizontal;
    // Eleven pixels along the gradient give ten steps, and seven across show that each step is one
    // even line.
    Fixture f(horizontal ? 11 : 7, horizontal ? 7 : 11);
    const TColor c1 = RGB(0, 10, 255), c2 = RGB(255, 103, 0);
    f.label->SetFirstColor(c1);
    f.label->SetLastColor(c2);
    f.label->SetGradientOrientation(orientation);
    f.label->SetFillGradient(true);
    const QImage img = f.Image();
    const int n = 10;
    for (int i = 0; i <= n; ++i) {
      // Integer division drops the fraction. At step 5 red is 1275 / 10 = 127, green (50 + 515) /
      // 10 = 56 and blue 127, where rounding would give 128, 57 and 128.
      const QRgb expected = qRgb(((n - i) * 0 + i * 255) / n, ((n - i) * 10 + i * 103) / n, ((n - i) * 255 + i * 0) / n);
      for (int j = 0; j < 7; ++j) {
        const QRgb got = horizontal ? img.pixel(i, j) : img.pixel(j, i);
        ASSERT_EQ(got & 0xFFFFFF, expected & 0xFFFFFF) << "step " << i << " across " << j;
      }
    }
    // The first step is exactly the first colour, the last exactly the last.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, Px(c1) & 0xFFFFFF);
    EXPECT_EQ((horizontal ? img.pixel(10, 0) : img.pixel(0, 10)) & 0xFFFFFF, Px(c2) & 0xFFFFFF);
  }
}

TEST(Label3D, OnePixelGradientDrawsNoBackgroundAtAll) {
  for (auto orientation : {TGradientOrientation::goHorizontal, TGradientOrientation::goVertical}) {
    const bool horizontal = orientation == TGradientOrientation::goHorizontal;
    // One pixel along the gradient leaves no step between two ends: the n of the test above would
    // be 0.
    Fixture f(horizontal ? 1 : 30, horizontal ? 30 : 1);
    f.label->SetGradientOrientation(orientation);
    f.label->SetFillGradient(true);
    f.form->Show();
    // Renders the form rather than the label, since only there can the colour behind the label be
    // seen.
    const QImage window = Render(f.form.get());
    // The window's own colour shows through where the label is.
    EXPECT_EQ(window.pixel(10, 10) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
    // A second point 15 pixels further along the label's long side, so that the whole line is
    // covered and not just its corner.
    EXPECT_EQ(window.pixel(horizontal ? 10 : 25, horizontal ? 25 : 10) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
    f.form->Hide();
  }
}

TEST(Label3D, FrameStylesAndWidths) {
  // Bevelled frames use the system button colours, not the label's own highlight and shadow
  // colours, which Fixture sets to yellow and blue. Only lbNormal takes the border colour, green
  // here.
  const QRgb hi = Px(clBtnHighlight), sh = Px(clBtnShadow), bg = Px(kBackground), green = Px(clGreen);
  const struct {
    TLabel3DBorderStyle style;
    int width;
    // Expected at ring 0 and ring 1 (from the outside): top-left, top-right,
    // bottom-left and bottom-right corners.
    QRgb ring0[4];
    // With width 1, ring 1 is background for the single frames, but lbInn and lbOut draw a second
    // frame there with the two colours swapped. Widths of 0 and below draw no frame.
    QRgb ring1[4];
  } cases[] = {
      {TLabel3DBorderStyle::lbNone, 2, {bg, bg, bg, bg}, {bg, bg, bg, bg}},
      {TLabel3DBorderStyle::lbNormal, 0, {bg, bg, bg, bg}, {bg, bg, bg, bg}},
      {TLabel3DBorderStyle::lbNormal, 1, {green, green, green, green}, {bg, bg, bg, bg}},
      {TLabel3DBorderStyle::lbNormal, 2, {green, green, green, green}, {green, green, green, green}},
      // The first line of a frame keeps its first point and leaves out the
      // last, so the top-right and bottom-left corners take the bottom colour.
      {TLabel3DBorderStyle::lbLowered, 1, {sh, hi, hi, hi}, {bg, bg, bg, bg}},
      {TLabel3DBorderStyle::lbRaised, 2, {hi, sh, sh, sh}, {hi, sh, sh, sh}},
      {TLabel3DBorderStyle::lbInn, 1, {sh, hi, hi, hi}, {hi, sh, sh, sh}},
      {TLabel3DBorderStyle::lbOut, 1, {hi, sh, sh, sh}, {sh, hi, hi, hi}},
      {TLabel3DBorderStyle::lbRaised, -3, {bg, bg, bg, bg}, {bg, bg, bg, bg}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << static_cast<int>(c.style) << " width " << c.width);
    Fixture f(40, 30);
    f.label->SetBorderColor(clGreen);
    f.label->SetBorderWidth(c.width);
    f.label->SetBorderStyle(c.style);
    const QImage img = f.Image();
    for (int ring = 0; ring < 2; ++ring) {
      const QRgb* want = ring == 0 ? c.ring0 : c.ring1;
      // The label is 40 by 30, so its last column is 39 and its last row 29; each ring moves all
      // four sides in by one.
      const int l = ring, t = ring, r = 39 - ring, b = 29 - ring;
      EXPECT_EQ(img.pixel(l, t) & 0xFFFFFF, want[0] & 0xFFFFFF) << "ring " << ring << " top-left";
      EXPECT_EQ(img.pixel(r, t) & 0xFFFFFF, want[1] & 0xFFFFFF) << "ring " << ring << " top-right";
      EXPECT_EQ(img.pixel(l, b) & 0xFFFFFF, want[2] & 0xFFFFFF) << "ring " << ring << " bottom-left";
      EXPECT_EQ(img.pixel(r, b) & 0xFFFFFF, want[3] & 0xFFFFFF) << "ring " << ring << " bottom-right";
      // Midpoints of the sides: top and left in the top colour, the others in the bottom colour.
      EXPECT_EQ(img.pixel(20, t) & 0xFFFFFF, want[0] & 0xFFFFFF) << "ring " << ring << " top side";
      EXPECT_EQ(img.pixel(l, 15) & 0xFFFFFF, want[0] & 0xFFFFFF) << "ring " << ring << " left side";
      EXPECT_EQ(img.pixel(r, 15) & 0xFFFFFF, want[3] & 0xFFFFFF) << "ring " << ring << " right side";
      EXPECT_EQ(img.pixel(20, b) & 0xFFFFFF, want[3] & 0xFFFFFF) << "ring " << ring << " bottom side";
    }
  }
}

TEST(Label3D, BevelsPlaceTheirCopies) {
  const struct {
    TLabel3DBevel bevel;
    int size;
    // A disabled label shows at most one copy, at the lower right. Raised puts its shadow there
    // and lowered its highlight, so the colour of that copy still depends on the bevel.
    bool enabled;
    // Expected offset of each copy from the text, or 0 when it must not show.
    int highlightAt, shadowAt;
    bool textInFontColour;
  } cases[] = {
      {TLabel3DBevel::blRaised, 1, true, -1, +1, true},
      {TLabel3DBevel::blRaised, 3, true, -3, +3, true},
      {TLabel3DBevel::blLowered, 1, true, +1, -1, true},
      {TLabel3DBevel::blShadow, 2, true, 0, +2, true},
      {TLabel3DBevel::blNone, 1, true, 0, 0, true},
      {TLabel3DBevel::blRaised, 0, true, 0, 0, true},
      {TLabel3DBevel::blLowered, 0, true, 0, 0, true},
      // Disabled: only the lower-right copy and the grey text.
      {TLabel3DBevel::blRaised, 1, false, 0, +1, false},
      {TLabel3DBevel::blLowered, 1, false, +1, 0, false},
      {TLabel3DBevel::blNone, 1, false, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "bevel " << static_cast<int>(c.bevel) << " size " << c.size
                                    << (c.enabled ? " enabled" : " disabled"));
    Fixture f;
    f.label->SetCaption(QStringLiteral("ЖШ"));
    // Centring leaves room on all sides, so a copy shifted by up to 3 pixels is not cut off at the
    // label's edge.
    f.label->SetAlignment(TAlignment::taCenter);
    f.label->SetLayout(TTextLayout::tlCenter);
    f.label->SetBevel(c.bevel);
    f.label->SetShadowSize(static_cast<std::uint8_t>(c.size));
    f.label->SetEnabled(c.enabled);
    const QImage img = f.Image();
    const Blob text = Find(img, Px(c.textInFontColour ? kText : clGrayText));
    const Blob highlight = Find(img, Px(kHighlight));
    const Blob shadow = Find(img, Px(kShadow));
    // Stops here when the text was not found, as the bounds of an empty Blob would make the
    // comparisons below meaningless.
    ASSERT_GT(text.count, 50);
    if (!c.textInFontColour) {
      EXPECT_EQ(Find(img, Px(kText)).count, 0);
    }
    for (const auto& [blob, offset, name] :
         {std::tuple{highlight, c.highlightAt, "highlight"}, std::tuple{shadow, c.shadowAt, "shadow"}}) {
      if (offset == 0) {
        EXPECT_EQ(blob.count, 0) << name << " copy shows";
        continue;
      }
      ASSERT_GT(blob.count, 5) << name << " copy missing";
      // The copy sticks out on its own side of the text, by its offset (the
      // antialiased rim of the glyphs may hide one pixel of it).
      if (offset < 0) {
        EXPECT_LT(blob.minX, text.minX) << name;
        // With an offset of -3 and text starting at column 40, the copy must start between 36 and
        // 39: left of the text, but no further than the offset plus one pixel of slack.
        EXPECT_GE(blob.minX, text.minX + offset - 1) << name;
        EXPECT_LT(blob.minY, text.minY) << name;
        EXPECT_GE(blob.minY, text.minY + offset - 1) << name;
        // The copy must not stick out on the opposite side as well, which would mean it was
        // enlarged or drawn twice.
        EXPECT_LE(blob.maxX, text.maxX) << name;
      } else {
        EXPECT_GT(blob.maxX, text.maxX) << name;
        EXPECT_LE(blob.maxX, text.maxX + offset + 1) << name;
        EXPECT_GT(blob.maxY, text.maxY) << name;
        EXPECT_LE(blob.maxY, text.maxY + offset + 1) << name;
        EXPECT_GE(blob.minX, text.minX) << name;
      }
    }
  }
}

TEST(Label3D, LayoutAndAlignmentMoveTheText) {
  // Each call changes both axes at once. That is enough because the vertical checks read only minY
  // and the horizontal ones only minX and maxX.
  auto textBox = [](TTextLayout layout, TAlignment align) {
    Fixture f(200, 120);
    f.label->SetBevel(TLabel3DBevel::blNone);
    f.label->SetCaption(QStringLiteral("Ж"));
    f.label->SetLayout(layout);
    f.label->SetAlignment(align);
    return Find(f.Image(), Px(kText));
  };
  const Blob top = textBox(TTextLayout::tlTop, TAlignment::taLeftJustify);
  const Blob centre = textBox(TTextLayout::tlCenter, TAlignment::taCenter);
  const Blob bottom = textBox(TTextLayout::tlBottom, TAlignment::taRightJustify);
  ASSERT_GT(top.count, 0);
  EXPECT_LT(top.minY, 15);
  EXPECT_LT(top.minX, 8);
  // The centre layout moves the text down by half the room, the bottom layout by all of it.
  const int room = bottom.minY - top.minY;
  EXPECT_GT(room, 50);
  // The same glyph is measured each time, so its height and its gap to the line's top cancel out.
  // The tolerance of 1 covers halving an odd room: 77 / 2 gives 38.
  EXPECT_NEAR(centre.minY - top.minY, room / 2, 1);
  EXPECT_NEAR((centre.minX + centre.maxX) / 2.0, 100, 3);
  EXPECT_GT(bottom.maxX, 190);
}

TEST(Label3D, WordBreakIsAlwaysOn) {
  Fixture f(120, 120);
  f.label->SetBevel(TLabel3DBevel::blNone);
  // Turning word wrap off must have no effect.
  f.label->SetWordWrap(false);
  f.label->SetCaption(QStringLiteral("ЖЖ ЖЖ ЖЖ"));
  const Blob text = Find(f.Image(), Px(kText));
  // The font height is 36, so a single line of these capitals cannot span more than 40 rows.
  EXPECT_GT(text.maxY - text.minY, 40);  // more than one line
}

TEST(Label3D, EqualValueDoesNotRepaint) {
  Fixture f;
  f.form->Show();
  QApplication::processEvents();
  struct Counter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      // Returning false passes the event on, so the label still paints as usual.
      return false;
    }
  } counter;
  f.label->installEventFilter(&counter);
  // Repaints requested through Qt's update() wait in the event queue, so the count is right only
  // after the queue is drained. Resetting it makes each call report just the paints since the
  // previous one.
  auto settle = [&] {
    QApplication::processEvents();
    const int n = counter.paints;
    counter.paints = 0;
    return n;
  };
  // Discards paints left over from showing the form.
  settle();

  // Each setter with its current value, then with a new one.
  const std::vector<std::pair<std::function<void()>, std::function<void()>>> setters = {
      {[&] { f.label->SetFirstColor(f.label->FirstColor()); }, [&] { f.label->SetFirstColor(clRed); }},
      {[&] { f.label->SetLastColor(f.label->LastColor()); }, [&] { f.label->SetLastColor(clRed); }},
      {[&] { f.label->SetFillGradient(false); }, [&] { f.label->SetFillGradient(true); }},
      {[&] { f.label->SetGradientOrientation(TGradientOrientation::goHorizontal); },
       [&] { f.label->SetGradientOrientation(TGradientOrientation::goVertical); }},
      {[&] { f.label->SetHighLightColor(kHighlight); }, [&] { f.label->SetHighLightColor(clWhite); }},
      {[&] { f.label->SetShadowColor(kShadow); }, [&] { f.label->SetShadowColor(clBlack); }},
      {[&] { f.label->SetBevel(TLabel3DBevel::blRaised); }, [&] { f.label->SetBevel(TLabel3DBevel::blShadow); }},
      {[&] { f.label->SetShadowSize(1); }, [&] { f.label->SetShadowSize(2); }},
      {[&] { f.label->SetBorderColor(clBlack); }, [&] { f.label->SetBorderColor(clNavy); }},
      {[&] { f.label->SetBorderWidth(1); }, [&] { f.label->SetBorderWidth(3); }},
      {[&] { f.label->SetBorderStyle(TLabel3DBorderStyle::lbNone); },
       [&] { f.label->SetBorderStyle(TLabel3DBorderStyle::lbOut); }},
  };
  // All rows share one label and their changes stay in force, which works because each property
  // has a single row. The order matters too: the gradient colours change while the gradient is
  // off, and the border colour and width while the style is lbNone, so a new value must repaint
  // even when it alters nothing visible.
  for (std::size_t i = 0; i < setters.size(); ++i) {
    setters[i].first();
    EXPECT_EQ(settle(), 0) << "setter " << i << " repainted for an equal value";
    setters[i].second();
    EXPECT_GT(settle(), 0) << "setter " << i << " did not repaint for a new value";
  }
  f.label->removeEventFilter(&counter);
  f.form->Hide();
}
