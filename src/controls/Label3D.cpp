// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Label3D.h"

// Paints a label from the outside in: Paint draws the frame, fills the rectangle left inside it
// with a gradient or the plain background, and lays the caption out in that same rectangle.
// DoDrawText either measures the caption or draws it with up to two offset copies beneath, which
// BevelText colours by bevel style. Automatic sizing is turned off at construction, so a caption
// change does not resize the label.
TLabel3D::TLabel3D(TControl* parent) : TLabel(parent) { SetAutoSize(false); }

void TLabel3D::DrawFrame(TRect& r, TColor top, TColor bottom) { Canvas.Frame3D(r, top, bottom, borderWidth_); }

void TLabel3D::FillGradientRect(const TRect& r) {
  const TColor c1 = ColorToRGB(firstColor_), c2 = ColorToRGB(lastColor_);
  const bool horizontal = orientation_ == TGradientOrientation::goHorizontal;
  const int n = (horizontal ? r.Width() : r.Height()) - 1;
  // The colour mix divides by n, so an area one pixel or less along the gradient stops here.
  if (n <= 0) return;
  // Integer weighted mean that hits both end colours exactly: with n = 4, going from 0 to 200,
  // step 1 gives (3*0 + 1*200) / 4 = 50.
  auto mix = [n](int a, int b, int i) { return ((n - i) * a + i * b) / n; };
  for (int i = 0; i <= n; ++i) {
    Canvas.Brush.Color = RGB(mix(GetRValue(c1), GetRValue(c2), i), mix(GetGValue(c1), GetGValue(c2), i),
                             mix(GetBValue(c1), GetBValue(c2), i));
    Canvas.Brush.Style = TBrushStyle::bsSolid;
    if (horizontal) Canvas.FillRect({r.Left + i, r.Top, r.Left + i + 1, r.Bottom});
    else Canvas.FillRect({r.Left, r.Top + i, r.Right, r.Top + i + 1});
  }
}

void TLabel3D::Paint() {
  TRect r = ClientRect();
  switch (borderStyle_) {
    case TLabel3DBorderStyle::lbNone: break;
    case TLabel3DBorderStyle::lbNormal: DrawFrame(r, borderColor_, borderColor_); break;
    case TLabel3DBorderStyle::lbLowered: DrawFrame(r, clBtnShadow, clBtnHighlight); break;
    case TLabel3DBorderStyle::lbRaised: DrawFrame(r, clBtnHighlight, clBtnShadow); break;
    case TLabel3DBorderStyle::lbInn:
      // Each frame shrinks r, so the second one lands inside the first; swapped colours make the
      // pair read as a groove, or as a ridge for lbOut.
      DrawFrame(r, clBtnShadow, clBtnHighlight);
      DrawFrame(r, clBtnHighlight, clBtnShadow);
      break;
    case TLabel3DBorderStyle::lbOut:
      DrawFrame(r, clBtnHighlight, clBtnShadow);
      DrawFrame(r, clBtnShadow, clBtnHighlight);
      break;
  }

  if (fillGradient_) {
    FillGradientRect(r);
    // A solid brush would make the text paint its own background over the gradient.
    Canvas.Brush.Style = TBrushStyle::bsClear;
  } else {
    FillBackground(r);
  }

  // Word breaking is always on here, whatever the plain label's setting.
  DrawTextInLayout(r, DT_WORDBREAK | DT_EXPANDTABS | AlignmentFlag());
}

void TLabel3D::BevelText(const QString& text, TRect r, unsigned flags, bool firstCopy, TColor first,
                         TColor second) {
  const int s = shadowSize_;
  if (firstCopy) {
    Canvas.Font.Color = first;
    // A disabled label skips the upper-left copy and keeps only the lower-right one under grey
    // text.
    if (Enabled()) {
      TRect up = r;
      up.Offset(-s, -s);
      Canvas.DrawText(text, up, flags);
    }
  }
  Canvas.Font.Color = second;
  TRect down = r;
  down.Offset(s, s);
  Canvas.DrawText(text, down, flags);
  // Puts back the label's own font, because the copies changed its colour; the plain text goes
  // last so that it covers them.
  Canvas.Font = DrawnFont();
  if (!Enabled()) Canvas.Font.Color = clGrayText;
  Canvas.DrawText(text, r, flags);
}

void TLabel3D::DoDrawText(TRect& r, unsigned flags) {
  const QString text = PrepareCaption(flags);
  // A measuring call must return its size through r and draw nothing, so it leaves before the
  // bevel.
  if (flags & DT_CALCRECT) {
    Canvas.DrawText(text, r, flags);
    return;
  }
  switch (bevel_) {
    case TLabel3DBevel::blNone: Canvas.DrawText(text, r, flags); break;
    case TLabel3DBevel::blLowered: BevelText(text, r, flags, true, shadowColor_, highLightColor_); break;
    case TLabel3DBevel::blRaised: BevelText(text, r, flags, true, highLightColor_, shadowColor_); break;
    case TLabel3DBevel::blShadow: BevelText(text, r, flags, false, 0, shadowColor_); break;
  }
}
