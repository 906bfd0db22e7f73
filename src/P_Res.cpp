#include "P_Res.h"

#include "P_Prim.h"
#include "P_Titul.h"
#include "quiz/cp1251.h"
#include "quiz/grading.h"
#include "vcl/dialogs.h"
#include "vcl/sysutils.h"
#include "vcl/textfile.h"

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>

TU_Res* U_Res = nullptr;
QString PupilName;

QString ScoreLine(std::uint8_t score) { return QStringLiteral("Ваш балл ") + IntToStr(score); }

std::string DefaultDiaryPath() {
#if defined(_WIN32)
  return "c:\\matnat.txt";
#else
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  if (home.empty()) home = ".";
  if (home.back() != '/') home += '/';
  return home + "matnat.txt";
#endif
}

namespace {
TFont NavyBold13() { return MakeFont(QStringLiteral("MS Sans Serif"), 13, true, clNavy); }
}  // namespace

TU_Res::TU_Res() : DiaryPath(DefaultDiaryPath()), FormatDate(ShortDateString), FormatTime(LongTimeString) {
  SetCaption(QStringLiteral("Результат"));
  SetBorderStyle(TFormBorderStyle::bsSizeable);
  SetPosition(184, 169);
  SetOuterSize(544, 165);
  SetColor(clBtnFace);
  SetFont(MakeFont(QStringLiteral("MS Sans Serif"), 11, false));

  Label1 = new TLabel(this);
  Label1->Name = QStringLiteral("Label1");
  Label1->SetBounds(16, 24, 0, 0);
  Label1->SetFont(NavyBold13());
  Label1->SetCaption(QStringLiteral("Label1"));

  Label2 = new TLabel(this);
  Label2->Name = QStringLiteral("Label2");
  Label2->SetBounds(16, 56, 0, 0);
  Label2->SetFont(NavyBold13());
  Label2->SetCaption(QStringLiteral("Label2"));

  Button1 = new TButton(this);
  Button1->Name = QStringLiteral("Button1");
  Button1->SetBounds(288, 96, 137, 25);
  Button1->SetCaption(QStringLiteral("Закрыть"));
  Button1->SetFont(NavyBold13());
  Button1->SetTabOrder(0);
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };

  Button2 = new TButton(this);
  Button2->Name = QStringLiteral("Button2");
  Button2->SetBounds(56, 96, 145, 25);
  Button2->SetCaption(QStringLiteral("Дневник"));
  Button2->SetFont(MakeFont(QStringLiteral("MS Sans Serif"), 13, true));
  Button2->SetTabOrder(1);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
}

void TU_Res::ShowResult(std::uint8_t score) {
  Label1->SetCaption(ScoreLine(score));
  Label2->SetCaption(QString::fromUtf8(quiz::GradeMessage(score)));
  ShowModal();
}

void TU_Res::Button1Click(TObject*) {
  if (Form1) Form1->Show();
  Close();
  if (Form2) Form2->Close();
}

void TU_Res::AppendDiaryLine() {
  PupilName = InputBox(QString::fromLocal8Bit(DiaryPath.c_str()), QStringLiteral("Введите имя"), QString(),
                       InputFilter::Windows1251Line);
  const std::time_t timeOfDay = Clock();
  const QString time = FormatTime(timeOfDay);
  const QString date = FormatDate(Clock());
  const std::string line = quiz::DiaryLine(date.toStdU16String(), time.toStdU16String(),
                                           PupilName.toStdU16String(), Label1->Caption().toStdU16String(),
                                           Label2->Caption().toStdU16String());
  AppendLine(DiaryPath, line);
}
