// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/controls.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include "vcl/text.h"

namespace {
std::function<void(const QString&)> errorHandler;
}  // namespace

void SetErrorHandler(std::function<void(const QString&)> handler) { errorHandler = std::move(handler); }

bool Guarded(const std::function<void()>& f) {
  QString message;
  try {
    f();
    return true;
  } catch (const Exception& e) {
    message = QStr(e.Message());
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QStringLiteral("Unknown error");
  }
  if (errorHandler) errorHandler(message);
  else qWarning("%s", qPrintable(message));
  return false;
}

TControl::TControl(QWidget* self, TControl* parent) : self_(self) {
  if (parent) {
    font_ = parent->font_;
    color_ = parent->color_;
  }
  self_->setFont(ToQFont(font_));
}

void TControl::SetBounds(int left, int top, int width, int height) {
  const QSize old = self_->size();
  self_->setGeometry(left, top, width, height);
  // Qt holds the resize event of a hidden widget back until it is shown.
  if (self_->size() != old) SizeChanged();
}
int TControl::Left() const { return self_->x(); }
int TControl::Top() const { return self_->y(); }
int TControl::Width() const { return self_->width(); }
int TControl::Height() const { return self_->height(); }
void TControl::SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
void TControl::SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
void TControl::SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
void TControl::SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

void TControl::SetFont(const TFont& font) {
  font_ = font;
  FontChanged();
}

TFont TControl::DrawnFont() const {
  TFont f = font_;
  f.Color = ReadableTextColor(font_.Color, color_);
  return f;
}

void TControl::FontChanged() {
  self_->setFont(ToQFont(font_));
  PaletteChanged();
}

void TControl::PaletteChanged() {
  QPalette pal = self_->palette();
  // Each text role against the face that Qt draws it on: a push button's
  // caption on the button face, a text box's text on the window colour.
  const struct {
    QPalette::ColorRole role;
    TColor face, themeText;
  } roles[] = {
      {QPalette::WindowText, color_, clWindowText},
      {QPalette::Text, clWindow, clWindowText},
      {QPalette::ButtonText, clBtnFace, clBtnText},
  };
  for (const auto& r : roles) {
    const QColor c = ToQColor(ReadableTextColor(font_.Color, r.face, r.themeText));
    pal.setColor(QPalette::Active, r.role, c);
    pal.setColor(QPalette::Inactive, r.role, c);
  }
  self_->setPalette(pal);
  self_->update();
}

void TControl::SetColor(TColor color) {
  color_ = color;
  ColorChanged();
}

bool TControl::Visible() const { return !self_->isHidden(); }
void TControl::SetVisible(bool visible) { self_->setVisible(visible); }
bool TControl::Enabled() const { return self_->isEnabled(); }
void TControl::SetEnabled(bool enabled) { self_->setEnabled(enabled); }

void TControl::SetTabStop(bool stop) {
  tabStop_ = stop;
  self_->setFocusPolicy(stop ? Qt::StrongFocus : Qt::NoFocus);
}

bool TControl::CanFocus() const { return self_->isVisible() && self_->isEnabled(); }
bool TControl::Focused() const { return self_->hasFocus(); }
void TControl::SetFocus() { self_->setFocus(Qt::OtherFocusReason); }
void TControl::Invalidate() { self_->update(); }

void TControl::SetAccessibleName(const QString& name) { self_->setAccessibleName(name); }
void TControl::SetAccessibleDescription(const QString& description) {
  self_->setAccessibleDescription(description);
}

void TControl::CaptionChanged() {
  if (!self_->accessibleName().isEmpty() || !QAccessible::isActive()) return;
  QAccessibleEvent event(self_, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

void TControl::KeyPress(QChar& key) {
  if (OnKeyPress) Guarded([&] { OnKeyPress(this, key); });
}

QChar TypedChar(const QKeyEvent* e) {
  const int key = e->key();
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) return QChar(key - Qt::Key_A + 1);
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return QChar(13);
  if (key == Qt::Key_Backspace) return QChar(8);
  if (key == Qt::Key_Escape) return QChar(27);
  if (key == Qt::Key_Tab) return QChar(9);
  // Keys that move or delete (Delete, arrows, Insert ...) type nothing, whatever
  // text the platform attaches to them.
  if (key >= Qt::Key_Escape && key < Qt::Key_Escape + 0x10000) return QChar(0);
  const QString t = e->text();
  if (t.isEmpty()) return QChar(0);
  return t.at(0);
}

namespace {
TMouseButton ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
  }
}

TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons buttons = {}) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Virtual-key codes for the keys that handlers look at.
int VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Space: return 32;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Escape: return 27;
    default: return qtKey;
  }
}
}  // namespace

TGraphicControl::TGraphicControl(TControl* parent)
    : QWidget(parent ? parent->Widget() : nullptr), TControl(this, parent) {
  setFocusPolicy(Qt::NoFocus);
}

void TGraphicControl::paintEvent(QPaintEvent*) {
  Canvas.SetDevice(this);
  Guarded([&] { Paint(); });
  Canvas.SetDevice(nullptr);
}

void TGraphicControl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
    Guarded([&] { OnClick(this); });
}

TCustomControl::TCustomControl(TControl* parent)
    : QWidget(parent ? parent->Widget() : nullptr), TControl(this, parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  Canvas.SetDevice(&image_);
  Canvas.OnBeforeDraw = [this] { DrawStaleLook(); };
  // Drawing outside a paint request only schedules a copy of the image.
  Canvas.OnChange = [this] {
    if (inPaint_ || !isVisible()) return;
    copyPending_ = true;
    update();
  };
  EnsureImage();
  notifiedSize_ = size();
}

bool TCustomControl::EnsureImage() {
  const qreal dpr = devicePixelRatioF();
  const QSize px(qMax(1, qRound(width() * dpr)), qMax(1, qRound(height() * dpr)));
  if (image_.size() == px && qFuzzyCompare(image_.devicePixelRatio(), dpr)) return false;
  QImage next(px, QImage::Format_ARGB32_Premultiplied);
  next.setDevicePixelRatio(dpr);
  next.fill(ToQColor(Color()));
  if (!image_.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, image_);
  }
  image_ = next;
  return true;
}

// A look left undrawn while off screen is drawn before anything is drawn over
// it. The pen and brush of the drawing under way are kept; the font stays the
// one that this paint selects, as after any paint.
void TCustomControl::DrawStaleLook() {
  if (!stale_) return;
  stale_ = false;
  const TPen pen = Canvas.Pen;
  const TBrush brush = Canvas.Brush;
  Guarded([&] { Paint(); });
  Canvas.Pen = pen;
  Canvas.Brush = brush;
}

const QImage& TCustomControl::Image() {
  DrawStaleLook();
  return image_;
}

void TCustomControl::RequestPaint(const QRegion& region) {
  const QRegion part = region & rect();
  if (part.isEmpty()) return;
  pendingPaint_ |= part;
  update(part);
}

// A paint request runs Paint for the part it asks for; a copy request (a
// look drawn outside a paint) only copies the image out. The part painted is
// clipped as the platform clips a paint request, so the rest of the image
// keeps the look it holds.
void TCustomControl::paintEvent(QPaintEvent* e) {
  // A new image holds nothing yet, so all of it is painted.
  const bool resized = EnsureImage();
  const QRegion whole(rect());
  const QRegion request = resized ? whole : copyPending_ ? pendingPaint_ : e->region() | pendingPaint_;
  copyPending_ = false;
  pendingPaint_ = QRegion();
  if (!request.isEmpty()) {
    const bool all = (whole - request).isEmpty();
    const QImage before = all ? QImage() : image_.copy();
    if (all) stale_ = false;
    inPaint_ = true;
    Guarded([&] { Paint(); });
    inPaint_ = false;
    if (!all) {
      QPainter keep(&image_);
      keep.setCompositionMode(QPainter::CompositionMode_Source);
      keep.setClipRegion(whole - request);
      keep.drawImage(0, 0, before);
    }
  }
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void TCustomControl::resizeEvent(QResizeEvent*) { SizeChanged(); }

void TCustomControl::SizeChanged() {
  EnsureImage();
  if (size() == notifiedSize_) return;
  notifiedSize_ = size();
  Guarded([&] { Resize(); });
}

void TCustomControl::PerformClick() { RunClick(); }

bool TCustomControl::RunClick() {
  const bool outer = !clicking_;
  clicking_ = true;
  const bool done = Guarded([&] { Click(); });
  if (outer) clicking_ = false;
  return done;
}

void TCustomControl::Click() {
  if (OnClick) OnClick(this);
}

void TCustomControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TCustomControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TCustomControl::KeyDown(int& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TCustomControl::KeyUp(int& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TCustomControl::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) clickArmed_ = true;
  const QPoint p = e->position().toPoint();
  SetInside(rect().contains(p));
  Guarded([&] { MouseDown(ButtonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
}

// Qt delivers the second press of a double-click as this event alone. It is
// handled as a press, but the release that follows it never clicks.
void TCustomControl::mouseDoubleClickEvent(QMouseEvent* e) {
  mousePressEvent(e);
  if (e->button() == Qt::LeftButton) clickArmed_ = false;
}

void TCustomControl::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const bool click = e->button() == Qt::LeftButton && clickArmed_ && rect().contains(p);
  if (e->button() == Qt::LeftButton) clickArmed_ = false;
  // The click comes first, the mouse-up handling after it has returned. A
  // click that fails abandons the whole release, so its mouse-up look is
  // never drawn: the button stays drawn pressed until it is next repainted.
  if (click && !RunClick()) return;
  Guarded([&] { MouseUp(ButtonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
}

void TCustomControl::mouseMoveEvent(QMouseEvent* e) {
  // While a button is held the mouse is captured: leaving and entering are
  // seen here, as the pointer crosses the edge.
  SetInside(rect().contains(e->position().toPoint()));
}

void TCustomControl::enterEvent(QEnterEvent*) {
  if (!clicking_) SetInside(true);
}
void TCustomControl::leaveEvent(QEvent*) {
  if (!clicking_) SetInside(false);
}

void TCustomControl::SetInside(bool inside) {
  if (inside == inside_) return;
  inside_ = inside;
  Guarded([&] {
    if (inside) MouseEnter();
    else MouseLeave();
  });
}

void TCustomControl::keyPressEvent(QKeyEvent* e) {
  int key = VirtualKey(e->key());
  Guarded([&] { KeyDown(key, ShiftOf(e->modifiers())); });
  QChar ch = TypedChar(e);
  if (!ch.isNull()) KeyPress(ch);
}

void TCustomControl::keyReleaseEvent(QKeyEvent* e) {
  if (e->isAutoRepeat()) return;
  int key = VirtualKey(e->key());
  Guarded([&] { KeyUp(key, ShiftOf(e->modifiers())); });
}

void TCustomControl::focusInEvent(QFocusEvent*) {
  if (OnEnter) Guarded([&] { OnEnter(this); });
}

void TCustomControl::focusOutEvent(QFocusEvent*) {
  if (OnExit) Guarded([&] { OnExit(this); });
}
