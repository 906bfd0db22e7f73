// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The viewer's start-up, shared by the program and its benchmark: Qt's own
// texts in Russian, the command line, the window.

#include <QStringList>

#include <memory>

class QApplication;

namespace viewer {

class DiaryWindow;

// Loads Qt's Russian translations (dialogs, buttons, context menus) and makes
// Russian the default locale.
void InstallRussian(QApplication& app);

// The files named on the command line; prints help or the version and exits
// for --help and --version.
QStringList FilesFromCommandLine(const QApplication& app);

// The window with the user's own diary and the given files, shown.
std::unique_ptr<DiaryWindow> ShowViewer(const QStringList& files);

}  // namespace viewer
