// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the program's windows to PNG files for the README, under any Qt
// platform (normally offscreen): matnat-shots OUTPUT_FOLDER

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cstdint>
#include <cstdio>

#include "P_Prim.h"
#include "P_Res.h"
#include "P_Titul.h"
#include "quiz/generator.h"
#include "quiz/grading.h"
#include "startup.h"
#include "vcl/forms.h"

namespace {
bool Save(QWidget* w, const QString& folder, const char* name) {
  const QString path = QDir(folder).filePath(QString::fromLatin1(name));
  const bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}
bool SaveRoundButtons(const QString& folder, const char* name) {
  TrdlEllipseButton* buttons[] = {Form2->rdlEllipseButton1, Form2->rdlEllipseButton2, Form2->rdlEllipseButton4,
                                  Form2->rdlEllipseButton5};
  constexpr int kZoom = 4, kCell = 56;
  QImage sheet(4 * kCell * kZoom, 3 * kCell * kZoom, QImage::Format_RGB32);
  sheet.fill(ToQColor(clBtnFace));
  QPainter p(&sheet);
  for (int col = 0; col < 4; ++col) {
    TrdlEllipseButton* b = buttons[col];
    b->Show();
    for (int row = 0; row < 3; ++row) {
      if (row == 0) b->DrawNormal();
      if (row == 1) b->DrawPressed();
      if (row == 2) b->DrawRaised();
      const QImage look = b->Image().scaled(b->Width() * kZoom, b->Height() * kZoom);
      p.drawImage(col * kCell * kZoom + 3 * kZoom, row * kCell * kZoom + 3 * kZoom, look);
    }
    b->DrawNormal();
  }
  p.end();
  const QString path = QDir(folder).filePath(QString::fromLatin1(name));
  const bool ok = sheet.save(path);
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
  // The third example of the second stage.
  for (int i = 0; i < quiz::ExamplesPerStage + 3; ++i) {
    Form2->PressOk(quiz::Level::A);
    Form2->Edit1->SetText(QString::number(Form2->ExpectedAnswer));
  }
  ok &= Save(Form2, folder, "quiz-example.png");
  // On to the closing prompt after the last answer.
  while (Form2->ExampleCount <= quiz::ExamplesPerRun) {
    Form2->Edit1->SetText(QString::number(Form2->ExpectedAnswer));
    Form2->PressOk(quiz::Level::A);
  }
  ok &= Save(Form2, folder, "quiz-last.png");

  // The four round buttons as the quiz window places them ("A" and "B" lie on
  // the two "ok" buttons), in each of their looks, four times enlarged.
  ok &= SaveRoundButtons(folder, "round-buttons.png");

  // A score of the top band, short of a whole run.
  const int score = quiz::kGradeBands.back().High - 2;
  U_Res->Label1->SetCaption(ScoreLine(std::uint8_t(score)));
  U_Res->Label2->SetCaption(QString::fromUtf8(quiz::GradeMessage(std::uint8_t(score))));
  U_Res->Show();
  ok &= Save(U_Res, folder, "result.png");
  return ok ? 0 : 1;
}
