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

void TrdlEllipseButton::DrawCaption(int dx, int dy) {
  const int w = Width(), h = Height();
  const int x = std::abs(w - Canvas.TextWidth(caption_)) / 2;
  const int y = std::abs(h - Canvas.TextHeight(caption_)) / 2;
  Canvas.Brush.Color = Color();
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.TextOut(x + dx, y + dy, caption_);
}

void TrdlEllipseButton::DrawNormal() {
  const int w = Width(), h = Height(), p = w / 5, q = h / 5;
  Canvas.Brush.Color = Color();
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.Pen.Color = clBlack;
  Canvas.FillRect(ClientRect());
  Canvas.Ellipse(0, 0, w - 2, h - 2);
  Canvas.Pen.Color = clBtnShadow;
  Canvas.Arc(1, 1, w - 2, h - 2, p, 4 * q, 4 * p, q);
  Canvas.Pen.Color = clBlack;
  Canvas.Arc(0, 0, w - 1, h - 1, p, 4 * q, 4 * p, q);
  Canvas.Pen.Color = clWhite;
  Canvas.Arc(w - 2, h - 2, 1, 1, 4 * p, q, p, 4 * q);
  Canvas.Font = Font();
  DrawCaption(0, 0);
}

void TrdlEllipseButton::DrawRaised() {
  const int w = Width(), h = Height(), p = w / 5, q = h / 5;
  Canvas.Brush.Color = Color();
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.Pen.Color = clBlack;
  Canvas.Ellipse(0, 0, w - 2, h - 2);
  Canvas.Arc(0, 0, w - 1, h - 1, p, 4 * q, 4 * p, q);
  Canvas.Pen.Color = clWhite;
  Canvas.Arc(w - 2, h - 2, 1, 1, 4 * p, q, p, 4 * q);
  DrawCaption(0, 0);
}

void TrdlEllipseButton::DrawPressed() {
  const int w = Width(), h = Height(), p = w / 5, q = h / 5;
  Canvas.Brush.Color = Color();
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.Pen.Color = clBlack;
  Canvas.Ellipse(0, 0, w - 2, h - 2);
  Canvas.Pen.Color = clWhite;
  Canvas.Arc(0, 0, w - 1, h - 1, p, 4 * q, 4 * p, q);
  Canvas.Pen.Color = clBlack;
  Canvas.Arc(w - 2, h - 2, 1, 1, 4 * p, q, p, 4 * q);
  DrawCaption(2, 2);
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
