// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TForm1, the title window and the program's main window: the picture, the
// heading "Математика", the panel "Решение уравнений" and the two buttons.
// "Выход" (or closing the window) ends the program; "Начать" runs a quiz.

#include "controls/Label3D.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TForm1 : public TForm {
  Q_OBJECT
 public:
  TForm1();

  TImage* Image1;
  TLabel3D* Label3D1;
  TPanel* Panel1;
  TButton* Button1;
  TButton* Button2;

  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
};

extern TForm1* Form1;
