// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ends the event loop with status 0 once the watched window's first paint has
// been flushed: the window and its children are painted in one pass, and the
// zero timer runs after it.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

class ExitAfterFirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

// A floor's whole run: shows the window where the title window stands and as
// large, and runs the event loop until its first paint.
inline int RunUntilFirstPaint(QWidget& window) {
  window.setFixedSize(536, 341);
  window.move(254, 146);
  ExitAfterFirstPaint filter;
  window.installEventFilter(&filter);
  window.show();
  return QApplication::exec();
}
