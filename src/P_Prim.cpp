// SPDX-License-Identifier: GPL-3.0-or-later
#include "P_Prim.h"

#include "P_Res.h"
#include "vcl/accessible.h"
#include "vcl/text.h"

TForm2* Form2 = nullptr;
std::uint8_t FinalScore = 0;

namespace {

TrdlEllipseButton* MakeRoundButton(TForm2* form, const char* name, int left, const QString& caption,
                                   TColor color, int tabOrder) {
  auto* b = new TrdlEllipseButton(form);
  b->Name = QString::fromLatin1(name);
  b->SetBounds(left, 168, 49, 49);
  b->SetFont(MakeFont(kMsSansSerif, 19, true, color));
  b->SetColor(clBtnFace);
  b->SetCaption(caption);
  b->SetTabOrder(tabOrder);
  return b;
}
}  // namespace

TForm2::TForm2() {
  SetCaption(QString(18, u' ') + QStringLiteral("Кальмирская ср. школа  Ортанский улус"));
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(255, 146);
  SetClientSize(537, 341);
  SetColor(clBtnFace);
  SetFont(MakeFont(kMsSansSerif, 11, false));
  OnKeyPress = [this](TObject* s, QChar& k) { Edit1KeyPress(s, k); };

  Label1 = new TLabel(this);
  Label1->Name = QStringLiteral("Label1");
  Label1->SetBounds(64, 144, 0, 0);
  Label1->SetFont(MakeFont(kTimesNewRoman, 19, true, clMaroon, TFontCharset::Russian));
  Label1->SetCaption(QString());

  Label3 = new TLabel(this);
  Label3->Name = QStringLiteral("Label3");
  Label3->SetBounds(160, 296, 0, 0);
  Label3->SetFont(MakeFont(kMsSansSerif, 13, true, clTeal));
  Label3->SetCaption(QString());

  Label2 = new TLabel(this);
  Label2->Name = QStringLiteral("Label2");
  Label2->SetBounds(184, 272, 0, 0);
  Label2->SetFont(MakeFont(kMsSansSerif, 13, true, clTeal));
  Label2->SetCaption(QStringLiteral(" "));

  Label4 = new TLabel(this);
  Label4->Name = QStringLiteral("Label4");
  Label4->SetBounds(328, 16, 116, 13);
  Label4->SetFont(MakeFont(kMsSansSerif, 11, true, clGreen));
  // «примеров» is the word for the run's length only where it ends in 0 or
  // 5-9, or in 11-14: another length needs another caption.
  constexpr int kLast = quiz::ExamplesPerRun % 10, kLastTwo = quiz::ExamplesPerRun % 100;
  static_assert(kLast == 0 || kLast >= 5 || (kLastTwo >= 11 && kLastTwo <= 14),
                "the caption «Всего N примеров» needs another word for this run's length");
  Label4->SetCaption(QStringLiteral("Всего %1 примеров").arg(quiz::ExamplesPerRun));

  Panel1 = new TPanel(this);
  Panel1->Name = QStringLiteral("Panel1");
  Panel1->SetBounds(96, 56, 353, 57);
  Panel1->SetCaption(QStringLiteral("Выберите свой уровень"));
  Panel1->SetFont(MakeFont(kTimesNewRoman, 19, true, clNavy, TFontCharset::Russian));
  Panel1->SetBevelOuter(TPanelBevel::bvRaised);
  Panel1->SetBevelInner(TPanelBevel::bvLowered);
  Panel1->SetTabOrder(0);

  Edit1 = new TEdit(this);
  Edit1->Name = QStringLiteral("Edit1");
  Edit1->SetBounds(64, 176, 145, 24);
  Edit1->SetFont(MakeFont(kMsSansSerif, 13, true, clNavy));
  Edit1->SetText(QStringLiteral("1"));
  Edit1->SetMaxLength(0);
  Edit1->SetTabOrder(1);
  Edit1->SetAccessibleName(QStringLiteral("Ответ"));
  // The panel labels the answer box: a screen reader leaves it out when it
  // reads the window's loose texts, and hears each of its texts once, as it
  // is announced or as the box's name.
  SetLabelFor(Panel1, Edit1);
  Edit1->Hide();
  Edit1->OnKeyPress = [this](TObject* s, QChar& k) { Edit1KeyPress(s, k); };

  rdlEllipseButton1 = MakeRoundButton(this, "rdlEllipseButton1", 296, QStringLiteral("ok"), clPurple, 2);
  rdlEllipseButton1->OnClick = [this](TObject* s) { rdlEllipseButton1Click(s); };
  rdlEllipseButton2 = MakeRoundButton(this, "rdlEllipseButton2", 400, QStringLiteral("ok"), clPurple, 3);
  rdlEllipseButton2->OnClick = [this](TObject* s) { rdlEllipseButton2Click(s); };
  rdlEllipseButton4 = MakeRoundButton(this, "rdlEllipseButton4", 296, QStringLiteral("A"), clRed, 4);
  rdlEllipseButton4->OnClick = [this](TObject* s) { rdlEllipseButton4Click(s); };
  rdlEllipseButton5 = MakeRoundButton(this, "rdlEllipseButton5", 400, QStringLiteral("B"), clRed, 5);
  rdlEllipseButton5->OnClick = [this](TObject* s) { rdlEllipseButton5Click(s); };

  Button1 = new TButton(this);
  Button1->Name = QStringLiteral("Button1");
  Button1->SetBounds(352, 272, 97, 25);
  Button1->SetCaption(QStringLiteral("Выход"));
  Button1->SetFont(MakeFont(kMsSansSerif, 13, true, clWindowText));
  Button1->SetTabOrder(6);
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
}

void TForm2::Start(TObject*) {
  // A run starts with the level prompt, spoken once the window is active.
  Announce(Panel1->Caption());
  ShowModal();
  rdlEllipseButton4->Show();
  rdlEllipseButton5->Show();
  Edit1->Hide();
  Label2->SetCaption(QString());
  Label3->SetCaption(QString());
  Label1->SetCaption(QString());
  Edit1->SetText(QStringLiteral("1"));
  Panel1->SetCaption(QStringLiteral("Выберите свой уровень"));
  exampleShown_ = false;
  Edit1->SetAccessibleName(AnswerBoxName());
}

TrdlEllipseButton* TForm2::OkButton(quiz::Level level) const {
  return level == quiz::Level::A ? rdlEllipseButton1 : rdlEllipseButton2;
}

void TForm2::ChooseLevel(quiz::Level level) {
  exampleShown_ = false;
  Panel1->SetCaption(QStringLiteral("Нажмите     \"ok\""));
  Edit1->Hide();
  OkButton(level)->Show();
  OkButton(level == quiz::Level::A ? quiz::Level::B : quiz::Level::A)->Hide();
  rdlEllipseButton4->Hide();
  rdlEllipseButton5->Hide();
  Announce(Panel1->Caption());
}

void TForm2::rdlEllipseButton4Click(TObject*) { ChooseLevel(quiz::Level::A); }
void TForm2::rdlEllipseButton5Click(TObject*) { ChooseLevel(quiz::Level::B); }
void TForm2::rdlEllipseButton1Click(TObject*) { PressOk(quiz::Level::A); }
void TForm2::rdlEllipseButton2Click(TObject*) { PressOk(quiz::Level::B); }
void TForm2::Button1Click(TObject*) { Finish(); }

void TForm2::Edit1KeyPress(TObject* Sender, QChar& Key) {
  const char16_t c = Key.unicode();
  if (c == 8 || (c >= u'0' && c <= u'9')) return;
  Key = QChar(0);
  // A screen reader echoes the key, and the box keeps nothing of it: the
  // first character the box drops for an example is told (control keys,
  // Enter among them, type nothing and are not).
  if (Sender == Edit1 && c >= 32 && !dropToldForExample_) {
    dropToldForExample_ = true;
    Announce(QStringLiteral("Только цифры"));
  }
}

void TForm2::CheckAnswer() {
  LastAnswer = StrToInt(Edit1->Text());
  // The press that issues a run's first example has no example of this run
  // to check against, so it never scores.
  if (ExampleCount > 0 && LastAnswer == ExpectedAnswer) ++Score;
}

QString TForm2::AnswerBoxName() const {
  if (!exampleShown_) return QStringLiteral("Ответ");
  QString name = Panel1->Caption();
  for (const TLabel* count : {Label2, Label3})
    if (!count->Caption().isEmpty()) name += QStringLiteral(". ") + count->Caption();
  return name;
}

void TForm2::PressOk(quiz::Level level) {
  Label2->SetCaption(QString());
  Label3->SetCaption(QString());
  Label1->SetCaption(QStringLiteral("Введите ответ"));
  Edit1->Show();
  // The answer box is named by what it answers, as the screen shows it: the
  // counts are gone now, and stay gone if the answer cannot be read.
  Edit1->SetAccessibleName(AnswerBoxName());
  // A screen reader speaks the box when the focus comes to it (now, or when
  // the window is next activated); otherwise the press is announced.
  const bool focusCame = ActiveControl() != Edit1;
  Edit1->SetFocus();
  OkButton(level)->Show();
  OkButton(level == quiz::Level::A ? quiz::Level::B : quiz::Level::A)->Hide();

  if (ExampleCount >= 0 && ExampleCount < quiz::ExamplesPerRun) {
    if (Edit1->Text().isEmpty()) {
      RepeatExample(focusCame);
      return;
    }
    CheckAnswer();
    const quiz::ExampleSpec e = quiz::NextExample(level, quiz::StageFor(ExampleCount));
    OperandA = e.OperandA;
    OperandB = e.OperandB;
    ShownValue = e.ShownValue;
    ExpectedAnswer = e.ExpectedAnswer;
    ++ExampleCount;
    Label2->SetCaption(QStringLiteral("Всего примеров ") + QStr(IntToStr(ExampleCount)));
    Label3->SetCaption(QStringLiteral("Решили правильно ") + QStr(IntToStr(Score)));
    Panel1->SetCaption(QString::fromStdString(e.Text));
    dropToldForExample_ = false;
    // What a pupil who cannot see the screen hears after the press, and
    // again whenever the focus comes back to the box (after an error box).
    exampleShown_ = true;
    const QString spoken = AnswerBoxName();
    Edit1->SetAccessibleName(spoken);
    if (!focusCame) Announce(spoken);
    // Emptied after the announcement (nothing is drawn in between): after its
    // own click Orca reads the line of the focused box when its caret moves,
    // and an empty box as "blank"; told of the example first, it says the
    // example first.
    Edit1->SetText(QString());
  } else if (ExampleCount == quiz::ExamplesPerRun) {
    if (Edit1->Text().isEmpty()) {
      RepeatExample(focusCame);
      return;
    }
    CheckAnswer();
    ExampleCount = quiz::ExamplesPerRun + 1;
    Label1->SetCaption(QString());
    Label2->SetCaption(QString());
    Label3->SetCaption(QString());
    Panel1->SetCaption(QStringLiteral("Нажмите   ok"));
    Edit1->SetText(QString());
    Edit1->Hide();
    exampleShown_ = false;
    Edit1->SetAccessibleName(AnswerBoxName());
    // The counts leave the screen here; a screen reader still says them.
    Announce(QStringLiteral("Всего примеров ") + QStr(IntToStr(quiz::ExamplesPerRun)) +
             QStringLiteral(". Решили правильно ") + QStr(IntToStr(Score)) + QStringLiteral(". ") +
             Panel1->Caption());
  } else if (ExampleCount == quiz::ExamplesPerRun + 1) {
    Edit1->Hide();
    Label1->SetCaption(QString());
    Finish();
  }
}

void TForm2::RepeatExample(bool focusCame) {
  // A press on an empty box shows nothing new; a pupil who cannot see the
  // screen hears the example again (the box is read by it when the focus
  // has just come to it).
  if (!focusCame && exampleShown_) Announce(AnswerBoxName());
}

void TForm2::Finish() {
  FinalScore = static_cast<std::uint8_t>(Score);
  Score = 0;
  ExampleCount = 0;
  if (U_Res) U_Res->ShowResult(FinalScore);
}
