// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/EllipseButton.h"

#include <cmath>
#include <cstdlib>

TrdlEllipseButton::TrdlEllipseButton(TControl* parent) : TCustomControl(parent) {
  SetBounds(Left(), Top(), 50, 50);
  SetColor(clBtnFace);
}

// The setters and the size change draw at once; while the button is not on
// screen the drawing waits for its first paint.
void TrdlEllipseButton::SetColor(TColor color) {
  TControl::SetColor(color);
  DrawNormalNow();
}

void TrdlEllipseButton::SetCaption(const QString& caption) {
  caption_ = caption;
  CaptionChanged();
  DrawNormalNow();
}

bool TrdlEllipseButton::HitTest(int x, int y) const {
  const int cx = Width() / 2, cy = Height() / 2;
  const double dx = std::abs(cx - x), dy = std::abs(cy - y);
  // Rounded to the nearest integer, halves to the even neighbour.
  const double d = std::nearbyint(std::sqrt(dx * dx + dy * dy));
  return d <= cx - 1;
}

// What tells the looks apart: the colours of the rim's two halves, whether
// the whole square is filled first and the font selected, and how far the
// caption moves right and down. The normal look alone draws the inner
// lower-right half, in the shadow colour.
struct TrdlEllipseButton::Look {
  bool fillsSquare;
  bool innerShadow;
  TColor outerLowerRight;
  TColor innerUpperLeft;
  bool selectsFont;
  int captionShift;
};

void TrdlEllipseButton::DrawLook(const Look& look) {
  const int w = Width(), h = Height(), p = w / 5, q = h / 5;
  Canvas.Brush.Color = Color();
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.Pen.Color = clBlack;
  if (look.fillsSquare) Canvas.FillRect(ClientRect());
  Canvas.Ellipse(0, 0, w - 2, h - 2);
  if (look.innerShadow) {
    Canvas.Pen.Color = clBtnShadow;
    Canvas.Arc(1, 1, w - 2, h - 2, p, 4 * q, 4 * p, q);
  }
  Canvas.Pen.Color = look.outerLowerRight;
  Canvas.Arc(0, 0, w - 1, h - 1, p, 4 * q, 4 * p, q);
  Canvas.Pen.Color = look.innerUpperLeft;
  Canvas.Arc(w - 2, h - 2, 1, 1, 4 * p, q, p, 4 * q);
  if (look.selectsFont) Canvas.Font = DrawnFont();
  DrawCaption(look.captionShift);
}

void TrdlEllipseButton::DrawCaption(int shift) {
  const int x = std::abs(Width() - Canvas.TextWidth(caption_)) / 2;
  const int y = std::abs(Height() - Canvas.TextHeight(caption_)) / 2;
  Canvas.Brush.Color = Color();
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.TextOut(x + shift, y + shift, caption_);
}

void TrdlEllipseButton::DrawNormal() {
  DrawLook({.fillsSquare = true, .innerShadow = true, .outerLowerRight = clBlack, .innerUpperLeft = clWhite,
            .selectsFont = true, .captionShift = 0});
}

// The raised and pressed looks draw the caption in the font that the last
// normal look selected.
void TrdlEllipseButton::DrawRaised() {
  DrawLook({.fillsSquare = false, .innerShadow = false, .outerLowerRight = clBlack, .innerUpperLeft = clWhite,
            .selectsFont = false, .captionShift = 0});
}

void TrdlEllipseButton::DrawPressed() {
  DrawLook({.fillsSquare = false, .innerShadow = false, .outerLowerRight = clWhite, .innerUpperLeft = clBlack,
            .selectsFont = false, .captionShift = 2});
}

void TrdlEllipseButton::Paint() { DrawNormal(); }

// The size change is not passed on: the normal look is all it needs.
void TrdlEllipseButton::Resize() { DrawNormalNow(); }

void TrdlEllipseButton::DrawNormalNow() {
  if (CanDrawNow()) DrawNormal();
  else LeaveLookToFirstPaint();
}

void TrdlEllipseButton::MouseDown(TMouseButton, TShiftState, int x, int y) {
  if (HitTest(x, y)) DrawPressed();
}

void TrdlEllipseButton::MouseUp(TMouseButton, TShiftState, int x, int y) {
  if (HitTest(x, y)) DrawRaised();
}

void TrdlEllipseButton::KeyUp(int& key, TShiftState) {
  if (key == 13 || key == 32) Click();
}

void TrdlEllipseButton::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TrdlEllipseButton::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
  DrawRaised();
}
