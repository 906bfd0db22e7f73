// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-diary: the teacher's window on the diaries that the drill writes.

#include <QApplication>

#include <cstdio>

#include "sys/sysutils.h"
#include "viewer/diary_window.h"
#include "viewer/startup.h"

// Starts the viewer and runs its event loop, returning 2 when there is no display. The check
// precedes QApplication, which would abort the process without one.
int main(int argc, char** argv) {
  if (!DisplayAvailable()) {
    std::fputs("matnat-diary: нет экрана, на котором показать окно (не заданы ни DISPLAY, ни WAYLAND_DISPLAY).\n"
               "Запустите программу из сеанса рабочего стола или с виртуальным экраном:\n"
               "  xvfb-run -a matnat-diary\n",
               stderr);
    return 2;
  }
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("matnat-diary"));
  QCoreApplication::setApplicationVersion(QStringLiteral(MATNAT_VERSION));
  viewer::InstallRussian(app);
  // Read after QApplication is built, which has by then taken Qt's own options out of argc and
  // argv.
  const viewer::CommandLineFiles files = viewer::FilesFromCommandLine(argc, argv);
  auto window = viewer::ShowViewer(files.Names, files.Native);
  return QApplication::exec();
}
