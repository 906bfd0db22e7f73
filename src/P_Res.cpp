// SPDX-License-Identifier: GPL-3.0-or-later
#include "P_Res.h"

#include "P_Prim.h"
#include "P_Titul.h"
#include "quiz/cp1251.h"
#include "quiz/diary_line.h"
#include "quiz/grading.h"
#include "sys/diary_path.h"
#include "sys/sysutils.h"
#include "sys/textfile.h"
#include "vcl/dialogs.h"
#include "vcl/text.h"

TU_Res* U_Res = nullptr;
QString PupilName;

QString ScoreLine(std::uint8_t score) { return QStr(quiz::ScoreLine(score)); }

TU_Res::TU_Res() : DiaryPath(DefaultDiaryPath()), FormatDate(ShortDateString), FormatTime(LongTimeString) {
  SetCaption(QStringLiteral("Результат"));
  SetBorderStyle(TFormBorderStyle::bsSizeable);
  SetPosition(184, 169);
  SetOuterSize(544, 165);
  SetColor(clBtnFace);
  SetFont(MakeFont(kMsSansSerif, 11, false));

  Label1 = new TLabel(this);
  Label1->Name = QStringLiteral("Label1");
  Label1->SetBounds(16, 24, 0, 0);
  Label1->SetFont(MakeFont(kMsSansSerif, 13, true, clNavy));
  Label1->SetCaption(QStringLiteral("Label1"));

  Label2 = new TLabel(this);
  Label2->Name = QStringLiteral("Label2");
  Label2->SetBounds(16, 56, 0, 0);
  Label2->SetFont(MakeFont(kMsSansSerif, 13, true, clNavy));
  Label2->SetCaption(QStringLiteral("Label2"));

  Button1 = new TButton(this);
  Button1->Name = QStringLiteral("Button1");
  Button1->SetBounds(288, 96, 137, 25);
  Button1->SetCaption(QStringLiteral("Закрыть"));
  Button1->SetFont(MakeFont(kMsSansSerif, 13, true, clNavy));
  Button1->SetTabOrder(0);
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };

  Button2 = new TButton(this);
  Button2->Name = QStringLiteral("Button2");
  Button2->SetBounds(56, 96, 145, 25);
  Button2->SetCaption(QStringLiteral("Дневник"));
  Button2->SetFont(MakeFont(kMsSansSerif, 13, true));
  Button2->SetTabOrder(1);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
}

void TU_Res::ShowResult(std::uint8_t score) {
  Label1->SetCaption(ScoreLine(score));
  Label2->SetCaption(QString::fromUtf8(quiz::GradeMessage(score)));
  // A screen reader reads the score and the grade on whichever button has the focus.
  const QString spoken = Label1->Caption() + QStringLiteral(". ") + Label2->Caption();
  Button1->SetAccessibleDescription(spoken);
  Button2->SetAccessibleDescription(spoken);
  ShowModal();
}

void TU_Res::Button1Click(TObject*) {
  if (Form1) Form1->Show();
  Close();
  if (Form2) Form2->Close();
}

void TU_Res::AppendDiaryLine() {
  PupilName = InputBox(QStr(FromUtf8(DiaryPath)), QStringLiteral("Введите имя"), QString(), quiz::CanEncodeCp1251);
  // The clock is read twice, on purpose: the time is the moment the name
  // was given, the date the day the line is written. So a line written
  // across midnight pairs the old day's late time with the new day's date.
  const std::time_t timeOfDay = Clock();
  const std::u16string time = FormatTime(timeOfDay);
  const std::u16string date = FormatDate(Clock());
  const std::string line =
      quiz::DiaryLine(date, time, U16(PupilName), U16(Label1->Caption()), U16(Label2->Caption()));
  AppendLine(DiaryPath, line);
}
