// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's tests run under the offscreen platform in one application,
// with Qt's Russian texts loaded as the program loads them.

#include <QApplication>

#include <gtest/gtest.h>

#include "viewer/startup.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  viewer::InstallRussian(app);
  return RUN_ALL_TESTS();
}
