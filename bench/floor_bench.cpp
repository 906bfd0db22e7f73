// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-floor-bench: a bare Qt program that shows one empty window of the
// title window's size and exits after its first paint: the floor that the
// program's start-up is measured against.

#include <QApplication>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("floor"));
  return RunUntilFirstPaint(window);
}
