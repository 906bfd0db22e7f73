// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-text-floor-bench: the floor with one line of text in it, so the cost
// that any window with text pays (the font database, one font, its glyphs)
// shows apart from the program's own start-up.

#include <QApplication>
#include <QLabel>

#include "first_paint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("Математика"));
  return RunUntilFirstPaint(window);
}
