// SPDX-License-Identifier: GPL-3.0-or-later
// The widget tests run under the offscreen platform with one application and
// the program's three windows, as the program creates them.

#include <QApplication>

#include <gtest/gtest.h>

#include "support.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  char name[] = "matnat";
  char* args[] = {name, nullptr};
  int count = 1;
  TApplication app(count, args);
  // The title comes from the executable file, which here is the test binary.
  app.Title = QStringLiteral("Matnat");
  QCoreApplication::setApplicationName(app.Title);
  CreateProgramWindows(app);
  return RUN_ALL_TESTS();
}
