// SPDX-License-Identifier: GPL-3.0-or-later
// Two ordinary Qt line edits in a window titled "probe", for the end-to-end
// test of the answer box: what a dead key or a middle-click puts into a line
// edit that has no key filter. Each change of either is printed as
// "NAME: TEXT" on its own line.

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("probe"));
  auto* layout = new QVBoxLayout(&window);
  for (const char* name : {"first", "second"}) {
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    QObject::connect(edit, &QLineEdit::textChanged, [name](const QString& text) {
      std::printf("%s: %s\n", name, text.toUtf8().constData());
      std::fflush(stdout);
    });
  }
  window.setGeometry(20, 20, 240, 80);
  window.show();
  return app.exec();
}
