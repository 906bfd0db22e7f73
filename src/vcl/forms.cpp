// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "vcl/accessible.h"
#include "vcl/dialogs.h"
#include "vcl/winsys.h"

TApplication* Application = nullptr;

QString ProgramTitle(const QString& executablePath) {
  QString name = QFileInfo(executablePath).completeBaseName().toLower();
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return name;
}

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QChar(u'.')) return message + u'.';
  return message;
}

TApplication::TApplication(int& argc, char** argv) {
  static char unnamed[] = "matnat";
  qtArgv_[0] = argc > 0 && argv && argv[0] ? argv[0] : unnamed;
  if (!QApplication::instance()) ownApp_ = std::make_unique<QApplication>(qtArgc_, qtArgv_);
  QApplication::setQuitOnLastWindowClosed(false);
  // The file that runs, wherever a symbolic link or another argv[0] came from.
  const QString executable = QCoreApplication::applicationFilePath();
  Title = ProgramTitle(executable.isEmpty() ? QString::fromLocal8Bit(qtArgv_[0]) : executable);
  // The window-manager class; the display name stays unset, or Qt would append
  // it to every caption.
  QCoreApplication::setApplicationName(Title);
  // The desktop entry that task bars group the windows under.
  QGuiApplication::setDesktopFileName(Title.toLower());
  // Reading the configuration takes about 9 ms here; the display connection
  // above usually takes longer.
  fonts_.Await(std::chrono::milliseconds(10));
  InstallFontSubstitutions();
  // The classic default font for everything, dialogs included; it also spares
  // loading the platform's own default font that no control would use.
  QApplication::setFont(ToQFont(TFont{}));
  InstallAccessibility();
  Application = this;
  SetErrorHandler([this](const QString& message) { ShowException(message); });
}

TApplication::~TApplication() {
  forms_.clear();
  if (Application == this) {
    Application = nullptr;
    SetErrorHandler(nullptr);
  }
}

void TApplication::SetIcon(const char* const* xpm) { QApplication::setWindowIcon(QIcon(QPixmap(xpm))); }

int TApplication::Run() {
  if (!MainForm) return 0;
  MainForm->Show();
  return QApplication::exec();
}

void TApplication::Terminate() { QCoreApplication::exit(0); }

void TApplication::ShowException(const QString& message) { ShowErrorBox(Title, ErrorBoxText(message)); }

TForm::TForm(TControl* owner) : QWidget(nullptr), TControl(this, owner) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_OpaquePaintEvent);
  SetColor(clBtnFace);
  hide();
}

TForm::~TForm() = default;

void TForm::SetPosition(int left, int top) { move(left, top); }

void TForm::SetClientSize(int width, int height) {
  outerSize_ = QSize();
  if (borderStyle_ == TFormBorderStyle::bsSingle) setFixedSize(width, height);
  else resize(width, height);
}

void TForm::SetOuterSize(int width, int height) {
  outerSize_ = QSize(width, height);
  resize(outerSize_);
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  borderStyle_ = style;
  if (style == TFormBorderStyle::bsSingle) {
    setFixedSize(size());
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::Show() {
  // A window shown anew comes up on top; one already shown is brought forward.
  const bool wasVisible = isVisible();
  show();
  if (wasVisible) raise();
  activateWindow();
}

void TForm::ShowModal() {
  if (modalLoop_) return;
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  modalLoop_ = &loop;
  Show();
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
  modalLoop_ = nullptr;
  setWindowModality(Qt::NonModal);
}

void TForm::hideEvent(QHideEvent* e) {
  if (!e->spontaneous()) lastFocus_ = focusWidget();
  // A minimised window is hidden spontaneously; only a real close ends the modal run.
  if (!e->spontaneous() && modalLoop_) modalLoop_->exit(0);
  QWidget::hideEvent(e);
}

void TForm::closeEvent(QCloseEvent* e) {
  e->accept();
  if (Application && Application->MainForm == this) Application->Terminate();
}

void TForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous()) return;
  if (!shownBefore_) {
    shownBefore_ = true;
    placing_ = true;
    SetIconNames(this, QCoreApplication::applicationName());
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
  }
  UpdateTabOrder();
  ApplyOuterSize();
  KeepOnScreen();
  // The control that had the focus when the window was last hidden gets it
  // back, as long as it can take it; otherwise the first in tab order.
  QWidget* focused = lastFocus_ ? lastFocus_.data() : focusWidget();
  if (focused && focused->isVisible() && focused->isEnabled()) focused->setFocus(Qt::OtherFocusReason);
  else SelectFirst();
}

// The whole window takes the designed size once its frame is known: at once
// where there is no window manager, otherwise when the manager reports the
// frame, shortly after the window is shown. After that the window keeps
// whatever size the pupil gives it.
void TForm::ApplyOuterSize() {
  if (outerSize_.isEmpty() || !isVisible()) return;
  if (!FrameMayBeTrue(frameGeometry(), geometry())) return;
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize client = outerSize_ - frame;
  if (size() != client) resize(client);
  if (!frame.isEmpty()) outerSize_ = QSize();
}

// While a window manager reparents a window into its frame, Qt can report
// the frame of the moment between: at the origin and of no size (seen under
// openbox at a scale factor of 2). Taken as the frame, it would make the
// client as large again as the whole window should be, and a later frame
// did not always put that right.
bool FrameMayBeTrue(const QRect& frame, const QRect& client) {
  return frame.width() >= client.width() && frame.height() >= client.height();
}

void TForm::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  ApplyOuterSize();
  KeepOnScreen();
}

void TForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ApplyOuterSize();
  KeepOnScreen();
}

// A window whose designed place would leave part of it off the screen's
// available area (a small screen, a large scale factor) moves the least
// distance that makes it whole, each axis on its own, frame included; one
// larger than the area goes to its top-left corner. Where it fits, the
// designed place holds. This is done at the first showing, before the window
// is mapped, and again for every move or resize in the first moments after
// its first exposure; not after that, so the pupil may move it.
void TForm::KeepOnScreen() {
  if (!placing_ || !isVisible()) return;
  const QScreen* s = screen();
  if (!s) return;
  const QRect area = s->availableGeometry();
  // Once the window is mapped, a window manager reparents it into its frame,
  // and meanwhile Qt passes on the geometry of the moment between: the
  // client at the origin of its new frame. What stands on the screen is
  // known from the window's first exposure on: the client where it is and
  // the manager's frame round it (the platform window's own frame geometry
  // can still be one of the moment between then). Even so, a configuration
  // of that moment can take effect later, after the frame was seen whole:
  // under openbox at a scale factor of 2 the result window went back to
  // where it was first asked for, or to the screen's corner with its frame
  // beyond it, about one start in four. So the window is kept whole for a
  // while after the first exposure, not only until it is first seen whole.
  QWindow* const window = windowHandle();
  const bool mapped = window && window->isVisible();
  if (mapped && !exposed_) return;
  if (exposed_ && sinceExposed_.hasExpired(kPlacingMs)) {
    placing_ = false;
    return;
  }
  const QRect frame = mapped ? geometry().marginsAdded(window->frameMargins()) : frameGeometry();
  // Measured in the screen's own pixels, where a fractional scale factor
  // rounds positions and sizes; the shift is rounded away from the edge.
  const qreal scale = s->devicePixelRatio();
  auto shift = [scale](int start, int length, int areaStart, int areaLength) {
    const int from = qRound(start * scale), size = qRound(length * scale);
    // The area's logical size may be rounded up (1024 pixels at 1.5 are 683).
    const int areaFrom = static_cast<int>(std::ceil(areaStart * scale));
    const int areaSize = static_cast<int>(std::floor((areaStart + areaLength) * scale)) - areaFrom;
    int by = 0;
    if (size > areaSize || from < areaFrom) by = areaFrom - from;
    else if (from + size > areaFrom + areaSize) by = areaFrom + areaSize - (from + size);
    return by >= 0 ? static_cast<int>(std::ceil(by / scale)) : static_cast<int>(std::floor(by / scale));
  };
  const int dx = shift(frame.left(), frame.width(), area.left(), area.width());
  const int dy = shift(frame.top(), frame.height(), area.top(), area.height());
  if (dx == 0 && dy == 0) return;
  // A manager that keeps moving the window back is not fought for ever.
  if (mapped && ++framedMoves_ > kMostFramedMoves) {
    placing_ = false;
    return;
  }
  // The client moves as far as its frame must: the frame follows it. (Asked
  // of the platform window as a frame position instead, the request takes
  // another gravity than the ones Qt makes for the client's own geometry,
  // and a late one of those could put the window back.)
  move(pos() + QPoint(dx, dy));
}

// Uncovering part of the window (another window unmapped over it, a restore
// from the task bar) is a paint request for what it uncovers, as it is for
// the classic platform; Qt would only copy its backing store there.
bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == windowHandle()) {
    // By the first exposure a window manager has framed the window, and may
    // have placed it by its own rules meanwhile; nothing else reports a frame
    // that did not move the client.
    if (!exposed_) sinceExposed_.start();
    exposed_ = true;
    KeepOnScreen();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QRegion uncovered = static_cast<QExposeEvent*>(event)->region();
    QT_WARNING_POP
    if (!uncovered.isEmpty()) {
      for (auto* c : findChildren<TCustomControl*>())
        if (c->isVisible()) c->RequestPaint(uncovered.translated(-c->mapTo(this, QPoint(0, 0))));
      update(uncovered);
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::vector<TControl*> TForm::TabChain() const {
  std::vector<TControl*> chain;
  for (QObject* child : children()) {
    auto* c = dynamic_cast<TControl*>(child);
    if (c && c->TabStop() && c->TabOrder() >= 0) chain.push_back(c);
  }
  std::stable_sort(chain.begin(), chain.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  return chain;
}

void TForm::UpdateTabOrder() {
  const auto chain = TabChain();
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1]->Widget(), chain[i]->Widget());
}

void TForm::SelectFirst() {
  for (TControl* c : TabChain())
    if (c->CanFocus()) {
      c->SetFocus();
      return;
    }
}

void TForm::Announce(const QString& text) { ::Announce(text, this); }

TControl* TForm::ActiveControl() const { return dynamic_cast<TControl*>(focusWidget()); }

void TForm::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), ToQColor(Color()));
}

// Another theme: every control of the window chooses its text colours again
// (the controls that draw themselves do so at their next paint). A window
// learns of it as a change of its own palette, which the choice itself
// makes too.
void TForm::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() != QEvent::PaletteChange || choosingColours_) return;
  choosingColours_ = true;
  PaletteChanged();
  for (QWidget* w : findChildren<QWidget*>())
    if (auto* c = dynamic_cast<TControl*>(w)) c->PaletteChanged();
  choosingColours_ = false;
}

void TForm::keyPressEvent(QKeyEvent* e) {
  QChar ch = TypedChar(e);
  if (!ch.isNull()) KeyPress(ch);
  QWidget::keyPressEvent(e);
}
