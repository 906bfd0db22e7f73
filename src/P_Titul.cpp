// SPDX-License-Identifier: GPL-3.0-or-later
#include "P_Titul.h"

#include "P_Prim.h"

// Builds the title window and connects its two buttons to their handlers. Form1 starts out null
// and is not set here; the result window tests it before showing the title window again. One
// button closes this window, the other passes control to the quiz window through Form2, which is
// tested for null at the moment of the click.
TForm1* Form1 = nullptr;

TForm1::TForm1() {
  SetCaption(QStringLiteral("Тест по математике") + QString(48, u' '));
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(254, 146);
  SetClientSize(536, 341);
  SetColor(clBtnFace);
  SetFont(MakeFont(kMsSansSerif, 11, false));

  Image1 = new TImage(this);
  Image1->Name = QStringLiteral("Image1");
  Image1->SetBounds(48, 56, 177, 177);
  Image1->LoadJpeg(QStringLiteral(":/matnat/title.jpg"));
  Image1->SetAccessibleName(QStringLiteral("Решение уравнений: x + 5 = 12, x = 7"));

  Label3D1 = new TLabel3D(this);
  Label3D1->Name = QStringLiteral("Label3D1");
  Label3D1->SetBounds(272, 64, 257, 49);
  Label3D1->SetCaption(QStringLiteral("Математика"));
  Label3D1->SetFont(MakeFont(kTimesNewRoman, 37, true, clRed, TFontCharset::Russian));
  // The constructor of TLabel3D has already turned automatic sizing off, so the bounds set above
  // hold even as the caption and font change.
  Label3D1->SetAutoSize(false);
  Label3D1->SetHighLightColor(clYellow);
  Label3D1->SetBorderStyle(TLabel3DBorderStyle::lbNone);
  // With the gradient off and the border style lbNone, the gradient colours, the orientation and
  // the border settings below are stored but do not show. What shows is the default raised bevel:
  // a yellow copy one pixel up and left, and a copy in the default shadow colour one pixel down
  // and right.
  Label3D1->SetFillGradient(false);
  Label3D1->SetFirstColor(clWhite);
  Label3D1->SetLastColor(clTeal);
  Label3D1->SetGradientOrientation(TGradientOrientation::goHorizontal);
  Label3D1->SetBorderColor(clBlack);
  Label3D1->SetBorderWidth(1);

  Panel1 = new TPanel(this);
  Panel1->Name = QStringLiteral("Panel1");
  Panel1->SetBounds(240, 168, 273, 33);
  Panel1->SetCaption(QStringLiteral("Решение уравнений"));
  Panel1->SetFont(MakeFont(kMsSansSerif, 13, true, clNavy));
  Panel1->SetBevelOuter(TPanelBevel::bvRaised);
  Panel1->SetTabOrder(0);

  Button1 = new TButton(this);
  Button1->Name = QStringLiteral("Button1");
  Button1->SetBounds(64, 296, 137, 25);
  Button1->SetCaption(QStringLiteral("Выход"));
  Button1->SetFont(MakeFont(kMsSansSerif, 13, true));
  Button1->SetTabOrder(1);
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };

  Button2 = new TButton(this);
  Button2->Name = QStringLiteral("Button2");
  Button2->SetBounds(320, 296, 153, 25);
  Button2->SetCaption(QStringLiteral("Начать"));
  Button2->SetFont(MakeFont(kMsSansSerif, 13, true));
  Button2->SetTabOrder(2);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
}

void TForm1::Button1Click(TObject*) { Close(); }

void TForm1::Button2Click(TObject* Sender) {
  if (Form2) Form2->Start(Sender);
}
