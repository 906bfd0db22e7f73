// SPDX-License-Identifier: GPL-3.0-or-later
#include "support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QtTest/QTest>

#include "quiz/generator.h"
#include "startup.h"

// Lets a test drive widgets without a user: mouse and key events are delivered directly, while
// timers tied to qApp run callbacks from the event loop. A QApplication must therefore exist
// first. A callback meant for a modal window has to be queued before the call that opens it.
void CreateProgramWindows(TApplication& app) { CreateWindows(app); }

void Later(std::function<void()> fn) { QTimer::singleShot(0, qApp, std::move(fn)); }

QMessageBox* OpenErrorBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

void ClickAt(QWidget* w, int x, int y) {
  const QPoint p(x < 0 ? w->width() / 2 : x, y < 0 ? w->height() / 2 : y);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p, 1);
}

void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

void TypeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    // Digits and letters map onto Qt key codes: '7' gives Key_0 + 7, which is Key_7, and 'a' is
    // raised to 'A', 0x41, which is Key_A.
    const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c.toUpper().unicode();
    PressKey(w, key, Qt::NoModifier, QString(c));
  }
}

QImage Render(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

void UseSteppingDayClock(int start) {
  auto now = std::make_shared<int>(start);
  quiz::SetDayClock([now] { return (*now)++; });
}

void WhenModal(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> fn) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, match = std::move(match), fn = std::move(fn)] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !match(w)) return;
    // Stopped before fn runs, because fn may spin a nested event loop in which a live timer would
    // fire again.
    timer->stop();
    timer->deleteLater();
    fn(w);
  });
  timer->start();
}
