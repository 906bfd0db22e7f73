// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TU_Res, the result window, and the diary. The window shows the score line
// and the grade message as the captions of its two labels, and nowhere else:
// the diary reads them back from there. "Дневник" asks for the pupil's name
// and appends one dated line to the diary file; "Закрыть" returns to the title
// window and ends both modal runs.

#include <QString>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TU_Res : public TForm {
  Q_OBJECT
 public:
  TU_Res();

  TLabel* Label1;   // "Ваш балл N"
  TLabel* Label2;   // the grade message
  TButton* Button1; // "Закрыть"
  TButton* Button2; // "Дневник"

  // Fills both labels and shows the window modally; returns when it closes.
  void ShowResult(std::uint8_t score);
  void Button1Click(TObject* Sender);
  // A line written leaves the screen as it was; a screen reader says so.
  void Button2Click(TObject*) {
    AppendDiaryLine();
    Announce(QStringLiteral("Записано в дневник"));
  }
  void AppendDiaryLine();

  // Where the diary lives and how its date and time are read; the program
  // keeps the defaults, tests put in their own.
  std::string DiaryPath;
  std::function<std::time_t()> Clock = [] { return std::time(nullptr); };
  std::function<std::u16string(std::time_t)> FormatDate;
  std::function<std::u16string(std::time_t)> FormatTime;
};

extern TU_Res* U_Res;
// The name typed at the last "Дневник" press.
extern QString PupilName;

// "Ваш балл " and the score.
QString ScoreLine(std::uint8_t score);
