// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TrdlEllipseButton: a push button drawn as a circle with a three-dimensional
// rim and a centred caption. It looks pressed while a mouse button goes down
// inside the circle and raised again when it comes up or the pointer leaves.
// It keeps no pressed or hover state: each look is drawn when its event
// arrives, and any later repaint draws the normal look.
//
// Its published properties, in order: Color, Font, Caption, OnMouseEnter,
// OnMouseLeave, OnEnter, OnExit, OnMouseUp, OnMouseDown, OnClick, OnKeyDown,
// OnKeyUp, OnKeyPress, TabOrder (default -1), TabStop (default false),
// PopupMenu, ParentFont (default true), ParentShowHint (default true); before
// them the inherited Name, Tag, Left, Top, Width, Height, Cursor, Hint and
// HelpContext. Visible and Enabled are not published.
//
// Of these, the program has Color, Font, Caption, the handlers, TabOrder,
// TabStop, Name, Tag and the bounds (here and in TControl and
// TCustomControl). OnMouseDown, OnMouseUp and OnKeyUp exist but are never
// called: the button's own handling replaces them. Not built, since no
// window sets or reads them: PopupMenu, ParentFont (a button keeps its own
// Font, the layer's default until a window sets it, as every window does),
// ParentShowHint, Cursor, Hint and HelpContext.
//
// The three looks are one rim painter given the colours of each (Look).

#include "vcl/controls.h"

class TrdlEllipseButton : public TCustomControl {
  Q_OBJECT
 public:
  explicit TrdlEllipseButton(TControl* parent);

  // Both setters draw the normal look at once, on every assignment.
  void SetColor(TColor color);
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  QString AccessibleCaption() const override { return caption_; }

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  // Whether (x, y) lies inside the circle; the radius comes from the width alone.
  bool HitTest(int x, int y) const;

  void DrawNormal();
  void DrawRaised();
  void DrawPressed();

 protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyUp(int& key, TShiftState shift) override;
  void MouseEnter() override;
  void MouseLeave() override;

 private:
  struct Look;
  void DrawLook(const Look& look);
  void DrawCaption(int shift);
  // The normal look at once, or by the first paint while off screen.
  void DrawNormalNow();

  QString caption_;
};
