// Renders the program's windows to PNG files for the README, under any Qt
// platform (normally offscreen): matnat-shots OUTPUT_FOLDER

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "P_Prim.h"
#include "P_Res.h"
#include "P_Titul.h"
#include "quiz/generator.h"
#include "startup.h"
#include "vcl/forms.h"

namespace {
bool Save(QWidget* w, const QString& folder, const char* name) {
  const QString path = QDir(folder).filePath(QString::fromLatin1(name));
  const bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
  char name[] = "matnat";
  char* args[] = {name, nullptr};
  int count = 1;
  TApplication app(count, args);
  CreateWindows(app);
  QDir().mkpath(folder);
  // A fixed clock, so the pictures do not change from one run to the next.
  quiz::SetDayClock([] { return 12 * 3600 * 1000 + 34567; });

  bool ok = true;
  Form1->Show();
  ok &= Save(Form1, folder, "title.png");

  Form2->Show();
  ok &= Save(Form2, folder, "quiz-level.png");
  Form2->rdlEllipseButton4Click(nullptr);
  ok &= Save(Form2, folder, "quiz-ok.png");
  for (int i = 0; i < 13; ++i) {
    Form2->PressOk(quiz::Level::A);
    Form2->Edit1->SetText(QString::number(Form2->ExpectedAnswer));
  }
  ok &= Save(Form2, folder, "quiz-example.png");

  U_Res->Label1->SetCaption(ScoreLine(38));
  U_Res->Label2->SetCaption(QStringLiteral("Молодец, так держать!"));
  U_Res->Show();
  ok &= Save(U_Res, folder, "result.png");
  return ok ? 0 : 1;
}
