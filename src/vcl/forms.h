// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The application object and the form (a top-level window).
//
// A form is shown and hidden, never re-created. ShowModal blocks every other
// window, shows the form and runs a nested event loop until the form closes;
// closing the main form ends the program.

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "vcl/controls.h"
#include "vcl/fontpreload.h"

class QApplication;
class QEventLoop;

enum class TFormBorderStyle { bsSingle, bsSizeable };

// Whether `frame`, as the platform reports it round a window's `client`
// geometry, can be the window's frame: none smaller than the client.
bool FrameMayBeTrue(const QRect& frame, const QRect& client);

class TForm : public QWidget, public TControl {
  Q_OBJECT
 public:
  explicit TForm(TControl* owner = nullptr);
  ~TForm() override;

  QString Caption() const { return windowTitle(); }
  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  // Screen position of the window's top-left corner.
  void SetPosition(int left, int top);
  void SetClientSize(int width, int height);
  // The size of the whole window with its frame, as far as the window
  // manager's frame is known once the window is shown.
  void SetOuterSize(int width, int height);
  void SetBorderStyle(TFormBorderStyle style);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }

  void Show();
  void Hide() { hide(); }
  void Close() { close(); }
  void ShowModal();

  // The control that has, or last had, the focus in this window.
  TControl* ActiveControl() const;
  // Focuses the first control in tab order that can take the focus.
  void SelectFirst();
  // The controls that take the focus, in tab order.
  std::vector<TControl*> TabChain() const;
  // Has a screen reader speak the text once, in this window (see Announce in
  // vcl/accessible.h); nothing shows on the screen.
  void Announce(const QString& text);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ColorChanged() override { update(); }
  void changeEvent(QEvent* e) override;

 private:
  void UpdateTabOrder();
  void ApplyOuterSize();
  void KeepOnScreen();

  QEventLoop* modalLoop_ = nullptr;
  QPointer<QWidget> lastFocus_;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  QSize outerSize_;  // the whole window's designed size, until its frame is known
  bool shownBefore_ = false;
  // The first showing: the window is kept whole on the screen (KeepOnScreen).
  bool placing_ = false;
  bool exposed_ = false;  // exposed since it was first shown
  QElapsedTimer sinceExposed_;
  // How long after the first exposure, in milliseconds, and how many moves
  // a mapped window is given to stand whole.
  static constexpr int kPlacingMs = 1500;
  static constexpr int kMostFramedMoves = 4;
  int framedMoves_ = 0;
  bool choosingColours_ = false;
};

class TApplication {
 public:
  // Starts the windowing platform unless a QApplication exists already. The
  // program takes no command line: Qt is given the program's name alone.
  TApplication(int& argc, char** argv);
  ~TApplication();

  // Creates a form and stores it in `ref`; the first form created is the main form.
  template <class T>
  void CreateForm(T*& ref) {
    ref = new T();
    forms_.emplace_back(ref);
    if (!MainForm) MainForm = ref;
  }
  // Shows the main form and runs the event loop until it closes; the exit status.
  int Run();
  void Terminate();
  // The icon of every window, from an XPM image (Qt reads it directly, where a
  // PNG would first have it look through its image plugins).
  void SetIcon(const char* const* xpm);

  // The error box for an unhandled error: the message with the full-stop rule,
  // under the program's title, with an error icon and one OK button.
  void ShowException(const QString& message);

  // The program's title: the executable file's name without folder and
  // extension (whatever name started it), its first character upper case and
  // the rest lower case.
  QString Title;
  TForm* MainForm = nullptr;

 private:
  // What Qt is given for a command line; it keeps them for its lifetime.
  int qtArgc_ = 1;
  char* qtArgv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> ownApp_;
  // Started first of all; ends before the QApplication, which on its way out
  // releases the font configuration.
  FontPreload fonts_;
  std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* Application;

QString ProgramTitle(const QString& executablePath);
// The message as the error box shows it: a full stop is added when the last
// character comes after '.' in character order.
QString ErrorBoxText(const QString& message);
