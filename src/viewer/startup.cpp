// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "sys/diary_path.h"
#include "viewer/diary_window.h"

namespace viewer {

void InstallRussian(QApplication& app) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);
  auto* qt = new QTranslator(&app);
  if (qt->load(russian, QStringLiteral("qt"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;
}

QStringList FilesFromCommandLine(const QApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Дневник результатов: попытки учеников из дневников тренажёра, сводка и графики.\n"
                     "Свой дневник открывается всегда; другие файлы можно назвать здесь."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("файлы"), QStringLiteral("Дневники, которые открыть."),
                               QStringLiteral("[ФАЙЛ…]"));
  parser.process(app);
  return parser.positionalArguments();
}

std::unique_ptr<DiaryWindow> ShowViewer(const QStringList& files) {
  QIcon icon;
  for (const char* name : {":/matnat-diary/icon.png", ":/matnat-diary/icon-64.png", ":/matnat-diary/icon-256.png"})
    icon.addFile(QString::fromLatin1(name));
  QApplication::setWindowIcon(icon);
  auto window = std::make_unique<DiaryWindow>(QString::fromStdString(DefaultDiaryPath()), files);
  window->show();
  return window;
}

}  // namespace viewer
