// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/stdctrls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <limits>

// Sizes and paints a text label, and adapts Qt's push button and line edit to the form layer's
// events. The label's setters ignore an unchanged value, then resize, repaint or both. Measuring
// and painting meet in DoDrawText, where DT_CALCRECT decides which happens, so size and drawing
// share one preparation. Sizing is put off while the label is hidden and made up for in showEvent.
// The edit passes typed and committed characters through KeyPress before Qt inserts them, and
// shuts the middle-button and drop routes while OnKeyPress is set.
TLabel::TLabel(TControl* parent) : TGraphicControl(parent) {}

void TLabel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  CaptionChanged();
  AdjustBounds();
  Invalidate();
}

void TLabel::SetAutoSize(bool on) {
  if (on == autoSize_) return;
  autoSize_ = on;
  AdjustBounds();
}

void TLabel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TLabel::SetLayout(TTextLayout l) {
  if (l == layout_) return;
  layout_ = l;
  Invalidate();
}

void TLabel::SetTransparent(bool on) {
  if (on == transparent_) return;
  transparent_ = on;
  Invalidate();
}

void TLabel::SetShowAccelChar(bool on) {
  if (on == showAccelChar_) return;
  showAccelChar_ = on;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetWordWrap(bool on) {
  if (on == wordWrap_) return;
  wordWrap_ = on;
  AdjustBounds();
  Invalidate();
}

void TLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

unsigned TLabel::AlignmentFlag() const {
  switch (alignment_) {
    case TAlignment::taRightJustify: return DT_RIGHT;
    case TAlignment::taCenter: return DT_CENTER;
    default: return DT_LEFT;
  }
}

QString TLabel::PrepareCaption(unsigned& flags) {
  QString text = caption_;
  // A lone "&" is only a prefix mark and has no width of its own. The space is added for measuring
  // alone, never for drawing.
  if ((flags & DT_CALCRECT) && (text.isEmpty() || (showAccelChar_ && text == QStringLiteral("&"))))
    text += u' ';
  if (!showAccelChar_) flags |= DT_NOPREFIX;
  // Set afresh on each call, so the colours DoDrawText uses for a disabled label do not carry
  // over.
  Canvas.Font = DrawnFont();
  return text;
}

void TLabel::FillBackground(const TRect& r) {
  if (!transparent_) {
    Canvas.Brush.Color = Color();
    Canvas.Brush.Style = TBrushStyle::bsSolid;
    Canvas.FillRect(r);
  }
  Canvas.Brush.Style = TBrushStyle::bsClear;
}

void TLabel::DoDrawText(TRect& r, unsigned flags) {
  const QString text = PrepareCaption(flags);
  // Disabled text is drawn twice: a highlight one pixel down and right, then the shadow colour
  // over it. Measuring skips this, so r is not shifted.
  if (!Enabled() && !(flags & DT_CALCRECT)) {
    r.Offset(1, 1);
    Canvas.Font.Color = clBtnHighlight;
    Canvas.DrawText(text, r, flags);
    r.Offset(-1, -1);
    Canvas.Font.Color = clBtnShadow;
  }
  Canvas.DrawText(text, r, flags);
}

void TLabel::Paint() {
  const TRect r = ClientRect();
  FillBackground(r);
  DrawTextInLayout(r, DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0u) | AlignmentFlag());
}

void TLabel::DrawTextInLayout(TRect r, unsigned flags) {
  if (layout_ != TTextLayout::tlTop) {
    // Measured on a copy, because DT_CALCRECT overwrites the rectangle.
    TRect calc = r;
    DoDrawText(calc, flags | DT_CALCRECT);
    const int room = r.Height() - calc.Height();
    // With a height of 40 and text 11 high, room is 29: centre moves down 14, bottom 29. Text
    // taller than the label stays at the top.
    if (room > 0) r.Offset(0, layout_ == TTextLayout::tlCenter ? room / 2 : room);
  }
  DoDrawText(r, flags);
}

void TLabel::showEvent(QShowEvent* e) {
  TGraphicControl::showEvent(e);
  if (boundsStale_) AdjustBounds();
}

void TLabel::AdjustBounds() {
  if (!autoSize_) return;
  // Measuring loads fonts; for a label not on screen it waits until it shows.
  boundsStale_ = !isVisible();
  if (boundsStale_) return;
  // The present width goes in as the wrapping width.
  TRect r = ClientRect();
  DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0u));
  int left = Left();
  // Keeps the right edge in place: at left 100, a width shrinking from 80 to 50 moves left to 130.
  if (alignment_ == TAlignment::taRightJustify) left += Width() - r.Width();
  SetBounds(left, Top(), r.Width(), r.Height());
}

TButton::TButton(TControl* parent)
    : QPushButton(parent ? parent->Widget() : nullptr), TControl(this, parent) {
  setAutoDefault(false);
  SetTabStop(true);
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) Guarded([&] { OnClick(this); });
  });
}

void TButton::keyPressEvent(QKeyEvent* e) {
  // Holding Enter down clicks once, since repeats are left out here.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
    e->accept();
    click();
    return;
  }
  QPushButton::keyPressEvent(e);
}

TEdit::TEdit(TControl* parent) : QLineEdit(parent ? parent->Widget() : nullptr), TControl(this, parent) {
  SetTabStop(true);
  SetMaxLength(0);
}

// Qt would take 0 literally and admit no text, so 0 and below become the largest int.
void TEdit::SetMaxLength(int n) { setMaxLength(n > 0 ? n : std::numeric_limits<int>::max()); }

void TEdit::inputMethodEvent(QInputMethodEvent* e) {
  if (!OnKeyPress) {
    QLineEdit::inputMethodEvent(e);
    return;
  }
  QString kept;
  for (QChar c : e->commitString()) {
    KeyPress(c);
    if (!c.isNull()) kept.append(c);
  }
  QInputMethodEvent filtered;
  // A digits-only filter turns a committed "1a2" into "12"; the replacement range is kept, so the
  // text still lands where the input method meant it.
  filtered.setCommitString(kept, e->replacementStart(), e->replacementLength());
  QLineEdit::inputMethodEvent(&filtered);
  e->accept();
}

void TEdit::mousePressEvent(QMouseEvent* e) {
  if (OnKeyPress && e->button() == Qt::MiddleButton) {
    e->accept();
    return;
  }
  QLineEdit::mousePressEvent(e);
}

void TEdit::mouseReleaseEvent(QMouseEvent* e) {
  // Qt pastes the selection on release, so blocking the press alone would not stop it.
  if (OnKeyPress && e->button() == Qt::MiddleButton) {
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
}

void TEdit::dragEnterEvent(QDragEnterEvent* e) {
  if (OnKeyPress) e->ignore();
  else QLineEdit::dragEnterEvent(e);
}

void TEdit::dragMoveEvent(QDragMoveEvent* e) {
  if (OnKeyPress) e->ignore();
  else QLineEdit::dragMoveEvent(e);
}

void TEdit::dropEvent(QDropEvent* e) {
  if (OnKeyPress) e->ignore();
  else QLineEdit::dropEvent(e);
}

void TEdit::keyPressEvent(QKeyEvent* e) {
  QChar ch = TypedChar(e);
  if (!ch.isNull()) {
    KeyPress(ch);
    // Only a discarded character stops here; otherwise Qt handles the original event.
    if (ch.isNull()) {
      e->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(e);
}
