// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The panel with its bevels and the picture control.

#include <QImage>

#include "vcl/controls.h"
#include "vcl/stdctrls.h"

enum class TPanelBevel { bvNone, bvLowered, bvRaised };

// A framed area with a caption centred on one line: an outer and an inner
// bevel one pixel wide. It holds a place in the
// tab order but never takes the focus.
class TPanel : public TGraphicControl {
  Q_OBJECT
 public:
  explicit TPanel(TControl* parent);

  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  QString AccessibleCaption() const override { return caption_; }
  void SetBevelOuter(TPanelBevel b);
  void SetBevelInner(TPanelBevel b);

 protected:
  void Paint() override;

 private:
  QString caption_;
  TPanelBevel bevelOuter_ = TPanelBevel::bvRaised;
  TPanelBevel bevelInner_ = TPanelBevel::bvNone;
};

// A picture drawn unscaled at the top-left of its area.
class TImage : public TGraphicControl {
  Q_OBJECT
 public:
  explicit TImage(TControl* parent);

  // Decodes a baseline JPEG held in a resource (":/...") or a file. A picture
  // that cannot be read leaves the control empty; the reason is returned.
  QString LoadJpeg(const QString& path);
  bool Empty() const { return picture_.isNull(); }
  const QImage& Picture() const { return picture_; }

 protected:
  void Paint() override;

 private:
  QImage picture_;
};
