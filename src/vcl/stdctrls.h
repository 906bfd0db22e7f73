// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The standard controls: label, push button and one-line edit.

#include <QLineEdit>
#include <QPushButton>

#include "vcl/controls.h"

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout { tlTop, tlCenter, tlBottom };

// A text drawn on its parent; with AutoSize on it takes the size of its text.
class TLabel : public TGraphicControl {
  Q_OBJECT
 public:
  explicit TLabel(TControl* parent);

  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  QString AccessibleCaption() const override { return caption_; }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout l);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool on);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);

 protected:
  void Paint() override;
  void FontChanged() override;
  // DT_LEFT, DT_RIGHT or DT_CENTER for the alignment.
  unsigned AlignmentFlag() const;
  // Draws (or, with DT_CALCRECT, measures) the caption the classic way.
  virtual void DoDrawText(TRect& r, unsigned flags);
  // What every DoDrawText starts with: selects the label's font, adds
  // DT_NOPREFIX to flags when '&' is shown as it is, and gives the text to
  // draw, in which a space stands for a caption that would measure nothing.
  QString PrepareCaption(unsigned& flags);
  // The label's colour under the text unless it is transparent; the brush is
  // left clear for the text.
  void FillBackground(const TRect& r);
  // Moves r down for the centre and bottom layouts, measured with the same
  // flags, then draws the caption there.
  void DrawTextInLayout(TRect r, unsigned flags);
  void AdjustBounds();
  void showEvent(QShowEvent* e) override;

 private:
  bool boundsStale_ = false;  // sizing to the text waits until the label shows
  QString caption_;
  bool autoSize_ = true;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  TTextLayout layout_ = TTextLayout::tlTop;
  bool transparent_ = false;
  bool showAccelChar_ = true;
  bool wordWrap_ = false;
};

// A push button; it clicks on Space and, unlike a plain Qt button outside a
// dialog, on Enter as well while it has the focus.
class TButton : public QPushButton, public TControl {
  Q_OBJECT
 public:
  explicit TButton(TControl* parent);
  QString Caption() const { return text(); }
  void SetCaption(const QString& caption) { setText(caption); }
  // Clicks the button as the pupil would.
  void Click() { click(); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// A one-line text box. OnKeyPress sees every typed character first and can
// discard it by setting it to 0; keys that type nothing pass untouched.
class TEdit : public QLineEdit, public TControl {
  Q_OBJECT
 public:
  explicit TEdit(TControl* parent);
  QString Text() const { return text(); }
  void SetText(const QString& t) { setText(t); }
  // 0 means no limit.
  void SetMaxLength(int n);

 protected:
  // A box with a key filter (OnKeyPress) takes text only through it, or by
  // a paste from its context menu or Shift+Insert: each character that an
  // input method commits passes the filter as a typed one does, text that is
  // still being composed is not shown, and neither the middle button's paste
  // of the selection nor a drop brings text in.
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
};
