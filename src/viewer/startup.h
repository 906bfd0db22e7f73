// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The viewer's start-up, shared by the program and its benchmark: Qt's own
// texts in Russian, the command line, the window.

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>

class QApplication;

namespace viewer {

class DiaryWindow;

// Loads Qt's Russian translations (dialogs, buttons, context menus) and makes
// Russian the default locale.
void InstallRussian(QApplication& app);

struct CommandLineFiles {
  QStringList Names;
  // Names that are no valid text (not UTF-8), kept as the bytes they are.
  QList<QByteArray> Native;
};

// The files named on the command line (argc and argv as QApplication left
// them); prints help or the version and exits for --help and --version.
CommandLineFiles FilesFromCommandLine(int argc, char** argv);

// The window with the user's own diary and the given files, shown.
std::unique_ptr<DiaryWindow> ShowViewer(const QStringList& files, const QList<QByteArray>& native = {});

}  // namespace viewer
