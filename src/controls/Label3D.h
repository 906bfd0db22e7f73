// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TLabel3D: a label whose caption is drawn embossed, engraved or with a drop
// shadow, optionally on a two-colour linear gradient and inside one of several
// frames. It keeps everything of the plain label (caption, font, alignment,
// layout, transparency, accelerator characters, enabled state, automatic
// sizing) and overrides only construction and painting.
//
// Its own properties, in their published order: FirstColor, LastColor,
// FillGradient, GradientOrientation, HighLightColor, ShadowColor, Bevel,
// ShadowSize, BorderColor, BorderWidth, BorderStyle. Each setter stores a new
// value and invalidates; an equal value changes nothing.

#include <cstdint>

#include "vcl/stdctrls.h"

enum class TGradientOrientation { goHorizontal, goVertical };
enum class TLabel3DBevel { blNone, blLowered, blRaised, blShadow };
enum class TLabel3DBorderStyle { lbNone, lbNormal, lbLowered, lbRaised, lbInn, lbOut };

class TLabel3D : public TLabel {
  Q_OBJECT
 public:
  explicit TLabel3D(TControl* parent);

  TColor FirstColor() const { return firstColor_; }
  void SetFirstColor(TColor c) { Store(firstColor_, c); }
  TColor LastColor() const { return lastColor_; }
  void SetLastColor(TColor c) { Store(lastColor_, c); }
  bool FillGradient() const { return fillGradient_; }
  void SetFillGradient(bool on) { Store(fillGradient_, on); }
  TGradientOrientation GradientOrientation() const { return orientation_; }
  void SetGradientOrientation(TGradientOrientation o) { Store(orientation_, o); }
  TColor HighLightColor() const { return highLightColor_; }
  void SetHighLightColor(TColor c) { Store(highLightColor_, c); }
  TColor ShadowColor() const { return shadowColor_; }
  void SetShadowColor(TColor c) { Store(shadowColor_, c); }
  TLabel3DBevel Bevel() const { return bevel_; }
  void SetBevel(TLabel3DBevel b) { Store(bevel_, b); }
  std::uint8_t ShadowSize() const { return shadowSize_; }
  void SetShadowSize(std::uint8_t s) { Store(shadowSize_, s); }
  TColor BorderColor() const { return borderColor_; }
  void SetBorderColor(TColor c) { Store(borderColor_, c); }
  std::int32_t BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(std::int32_t w) { Store(borderWidth_, w); }
  TLabel3DBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TLabel3DBorderStyle s) { Store(borderStyle_, s); }

 protected:
  void Paint() override;
  void DoDrawText(TRect& r, unsigned flags) override;

 private:
  template <class T>
  void Store(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Invalidate();
  }
  void DrawFrame(TRect& r, TColor top, TColor bottom);
  void FillGradientRect(const TRect& r);
  void BevelText(const QString& text, TRect r, unsigned flags, bool firstCopy, TColor first, TColor second);

  TColor firstColor_ = clWhite;
  TColor lastColor_ = clTeal;
  bool fillGradient_ = false;
  TGradientOrientation orientation_ = TGradientOrientation::goHorizontal;
  TColor highLightColor_ = clBtnHighlight;
  TColor shadowColor_ = clBtnShadow;
  TLabel3DBevel bevel_ = TLabel3DBevel::blRaised;
  std::uint8_t shadowSize_ = 1;
  TColor borderColor_ = clBlack;
  std::int32_t borderWidth_ = 1;
  TLabel3DBorderStyle borderStyle_ = TLabel3DBorderStyle::lbNone;
};
