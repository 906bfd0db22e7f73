// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "sys/diary_path.h"
#include "viewer/diary_window.h"

namespace viewer {

// The translator is a child of the application, so it lives as long as its texts are needed; when
// loading fails it is deleted and Qt's built-in texts remain.
void InstallRussian(QApplication& app) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);
  auto* qt = new QTranslator(&app);
  if (qt->load(russian, QStringLiteral("qt"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;
}

CommandLineFiles FilesFromCommandLine(int argc, char** argv) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Дневник результатов: попытки учеников из дневников тренажёра, сводка и графики.\n"
                     "Свой дневник открывается всегда; другие файлы можно назвать здесь."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("файлы"), QStringLiteral("Дневники, которые открыть."),
                               QStringLiteral("[ФАЙЛ…]"));
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Ends the process for help, version and unknown options, so the code below sees only accepted
  // arguments.
  parser.process(arguments);
  const QStringList names = parser.positionalArguments();
  // The same names as bytes: the parser's are text, where bytes that are no
  // UTF-8 became U+FFFD and no longer name the file. Our only options take
  // no value, so every argument not an option is a name.
  QList<QByteArray> raw;
  bool optionsOver = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    // Only the first "--" ends the options; a later one is a name, as is a lone "-".
    if (!optionsOver && a == "--") optionsOver = true;
    else if (optionsOver || !a.startsWith('-') || a == "-") raw << a;
  }
  CommandLineFiles files;
  for (qsizetype i = 0; i < names.size(); ++i) {
    // The two lists are matched by index, so bytes are used only when the counts agree. A name
    // that does not survive decoding and encoding goes in as bytes: under UTF-8 the byte FF comes
    // back as EF BF BD.
    if (raw.size() == names.size() && QFile::encodeName(QFile::decodeName(raw[i])) != raw[i])
      files.Native << raw[i];
    else
      files.Names << names[i];
  }
  return files;
}

std::unique_ptr<DiaryWindow> ShowViewer(const QStringList& files, const QList<QByteArray>& native) {
  QIcon icon;
  for (const char* name : {":/matnat-diary/icon.png", ":/matnat-diary/icon-64.png", ":/matnat-diary/icon-256.png"})
    icon.addFile(QString::fromLatin1(name));
  QApplication::setWindowIcon(icon);
  // The constructor takes the own diary and the text names; names kept as bytes can only go
  // through OpenFiles, which follows before the window is shown.
  auto window = std::make_unique<DiaryWindow>(QString::fromStdString(DefaultDiaryPath()), files);
  if (!native.isEmpty()) window->OpenFiles({}, native);
  window->show();
  return window;
}

}  // namespace viewer
