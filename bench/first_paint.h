#pragma once

// Ends the event loop with status 0 once the watched window's first paint has
// been flushed: the window and its children are painted in one pass, and the
// zero timer runs after it.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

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
