// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The control bases of the form layer.
//
// Every control is one QWidget; TControl adds the classic vocabulary on top
// (bounds, font, colour, visibility, tab order, handlers). TGraphicControl
// paints straight onto its widget from Paint(); TCustomControl keeps a backing
// image at the screen's device pixel ratio: a paint request runs Paint() into
// it and copies it out, and drawing outside a paint request goes into the
// image at once and only schedules the copy, so a look drawn from a mouse
// handler stays until the next paint request.
//
// Calls from Qt into handlers go through Guarded(): an exception ends the
// handler there and the error handler that the application installed reports
// it in the default error box.

#include <QWidget>
#include <QImage>

#include <functional>

#include "vcl/graphics.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = unsigned;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, QChar& Key)>;
using TKeyEvent = std::function<void(TObject* Sender, int& Key, TShiftState Shift)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// Runs f; an exception that escapes it goes to the error handler (the
// application installs its default error box there). False when f was
// abandoned that way.
bool Guarded(const std::function<void()>& f);
void SetErrorHandler(std::function<void(const QString& message)> handler);

class TForm;

class TControl : public TObject {
 public:
  ~TControl() override = default;
  QWidget* Widget() const { return self_; }

  QString Name;
  int Tag = 0;

  void SetBounds(int left, int top, int width, int height);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  TRect ClientRect() const { return {0, 0, Width(), Height()}; }

  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  // The font that the control's text is drawn in: Font(), its colour made
  // readable on the control's colour where a dark theme asks for it (see
  // ReadableTextColor).
  TFont DrawnFont() const;
  TColor Color() const { return color_; }
  void SetColor(TColor color);

  bool Visible() const;
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const;
  void SetEnabled(bool enabled);

  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order) { tabOrder_ = order; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool stop);
  bool CanFocus() const;
  bool Focused() const;
  void SetFocus();

  void Invalidate();
  // The name a screen reader gives the control (Qt announces a change). Without
  // one, a control that shows a caption is read by its caption.
  void SetAccessibleName(const QString& name);
  // What a screen reader adds about the control; it presents a change of it
  // on the control with the focus.
  void SetAccessibleDescription(const QString& description);
  virtual QString AccessibleCaption() const { return {}; }

  TNotifyEvent OnClick;
  TKeyPressEvent OnKeyPress;

 protected:
  TControl(QWidget* self, TControl* parent);
  virtual void FontChanged();
  virtual void ColorChanged() { Invalidate(); }
  // The application's palette changed (another theme): the text colours
  // that Qt's own controls draw are chosen again.
  void PaletteChanged();
  friend class TForm;
  // Called at once when SetBounds changed the size, shown or not.
  virtual void SizeChanged() {}
  // The control's handler for a typed character; Key = 0 discards it.
  void KeyPress(QChar& key);
  // Announces a new caption to a screen reader that is listening. Nothing is
  // asked of the accessibility layer otherwise: for a name set on a widget Qt
  // would build and keep an accessible object even with no reader running.
  void CaptionChanged();

 private:
  QWidget* self_;
  TFont font_;
  TColor color_ = clBtnFace;
  int tabOrder_ = -1;
  bool tabStop_ = false;
};

// The character a key event types, as the classic key-press event sees it:
// Ctrl with a letter gives the control codes 1-26, Enter 13, Backspace 8;
// 0 when the key types nothing.
QChar TypedChar(const class QKeyEvent* event);

class TGraphicControl : public QWidget, public TControl {
  Q_OBJECT
 public:
  explicit TGraphicControl(TControl* parent);

 protected:
  virtual void Paint() {}
  TCanvas Canvas;

  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TCustomControl : public QWidget, public TControl {
  Q_OBJECT
 public:
  explicit TCustomControl(TControl* parent);

  // The backing image as it would show now (tests read its pixels).
  const QImage& Image();
  // A paint request for part of the control (the part that a window moved
  // off it uncovered): the next paint draws the control there, clipped to it,
  // and the rest keeps what it shows.
  void RequestPaint(const QRegion& region);
  // Clicks the control as a press of it would (assistive tools use it).
  void PerformClick();

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

 protected:
  TCanvas Canvas;

  virtual void Paint() {}
  // For a look that a setter draws at once: false while the control is not on
  // screen; then the setter calls LeaveLookToFirstPaint().
  bool CanDrawNow() const { return isVisible(); }
  // The look is drawn by the first paint, or before the next drawing.
  void LeaveLookToFirstPaint() { stale_ = true; }
  virtual void Click();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void KeyDown(int& key, TShiftState shift);
  virtual void KeyUp(int& key, TShiftState shift);
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  // The control's size changed; the backing image already has the new size.
  virtual void Resize() {}

  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void SizeChanged() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool EnsureImage();  // true when the image had to be made anew
  void DrawStaleLook();
  void SetInside(bool inside);
  // Clicks, with the pointer's crossings ignored meanwhile: a modal window
  // that the click opens or closes makes Qt send Leave and Enter, and the
  // pointer has not moved.
  bool RunClick();

  QImage image_;
  QSize notifiedSize_;  // the size Resize() last saw
  bool inside_ = false;
  bool inPaint_ = false;
  bool copyPending_ = false;  // the image holds a look drawn outside a paint request
  bool stale_ = false;        // a look was left undrawn while off screen
  bool clickArmed_ = false;  // a left press began here that may still click
  bool clicking_ = false;    // OnClick runs (and any modal window it opened)
  QRegion pendingPaint_;     // paint requests that came while a copy was pending
};
