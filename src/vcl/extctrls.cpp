// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/extctrls.h"

#include <QFile>
#include <QPainter>

#include "vcl/jpeg.h"

// Draws a bevelled, captioned panel and an unscaled picture: the setters and the loader store
// state and request a repaint, and Paint reads that state.
TPanel::TPanel(TControl* parent) : TGraphicControl(parent) {}

void TPanel::SetCaption(const QString& caption) {
  // An unchanged caption causes neither a notification nor a repaint.
  if (caption == caption_) return;
  caption_ = caption;
  CaptionChanged();
  Invalidate();
}

void TPanel::SetBevelOuter(TPanelBevel b) { bevelOuter_ = b; Invalidate(); }
void TPanel::SetBevelInner(TPanelBevel b) { bevelInner_ = b; Invalidate(); }

void TPanel::Paint() {
  TRect r = ClientRect();
  auto bevel = [&](TPanelBevel b) {
    if (b == TPanelBevel::bvNone) return;
    const bool raised = b == TPanelBevel::bvRaised;
    // Frame3D shrinks r by a pixel on each side, so the inner bevel nests in the outer: with both,
    // 100 by 40 leaves 96 by 36 for fill and caption.
    Canvas.Frame3D(r, raised ? clBtnHighlight : clBtnShadow, raised ? clBtnShadow : clBtnHighlight, 1);
  };
  bevel(bevelOuter_);
  bevel(bevelInner_);
  Canvas.Brush.Color = Color();
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.FillRect(r);
  Canvas.Brush.Style = TBrushStyle::bsClear;
  Canvas.Font = DrawnFont();
  Canvas.DrawText(caption_, r, DT_EXPANDTABS | DT_VCENTER | DT_SINGLELINE | DT_CENTER);
}

TImage::TImage(TControl* parent) : TGraphicControl(parent) {}

QString TImage::LoadJpeg(const QString& path) {
  QFile f(path);
  QString error;
  if (!f.open(QIODevice::ReadOnly)) {
    error = f.errorString();
    // Drops any earlier picture, so Empty() is true after a failed open.
    picture_ = QImage();
  } else {
    picture_ = DecodeJpeg(f.readAll(), &error);
  }
  Invalidate();
  return picture_.isNull() ? error : QString();
}

void TImage::Paint() {
  if (picture_.isNull()) return;
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}
