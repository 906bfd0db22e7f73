// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TForm2, the quiz window. The pupil picks level A or B, then presses "ok"
// once per example: each press checks the answer typed for the example on
// display and shows the next one, quiz::ExamplesPerRun of them in stages of
// quiz::ExamplesPerStage. One more press after the last answer, or "Выход" at
// any time, hands the score to the result window.

#include <cstdint>

#include "controls/EllipseButton.h"
#include "quiz/generator.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TForm2 : public TForm {
  Q_OBJECT
 public:
  TForm2();

  TLabel* Label1;  // the answer prompt
  TLabel* Label3;  // correct answers so far
  TLabel* Label2;  // examples issued so far
  TLabel* Label4;
  TPanel* Panel1;  // level prompt, ok prompts, the examples
  TEdit* Edit1;
  TrdlEllipseButton* rdlEllipseButton1;  // "ok", level A
  TrdlEllipseButton* rdlEllipseButton2;  // "ok", level B
  TrdlEllipseButton* rdlEllipseButton4;  // "A"
  TrdlEllipseButton* rdlEllipseButton5;  // "B"
  TButton* Button1;                      // "Выход"

  // The quiz state. Score and ExampleCount go back to 0 only when a run is
  // finished (its closing press or "Выход"); a run closed by the window's
  // frame keeps them, and ExpectedAnswer is kept in every case. After a
  // finished run the first press of the next one only converts the preset
  // "1" (into LastAnswer): the press that issues a run's first example never
  // scores. After a run closed by its frame the count goes on, and that press
  // checks the preset against the example the closed window showed.
  std::int32_t OperandA = 0;
  std::int32_t OperandB = 0;
  std::int32_t ShownValue = 0;
  std::int32_t Score = 0;
  std::int32_t LastAnswer = 0;
  std::int32_t ExpectedAnswer = 0;
  std::int32_t ExampleCount = 0;

  // "Начать" on the title window: the modal run, then the reset for the next one.
  void Start(TObject* Sender);

  void rdlEllipseButton1Click(TObject* Sender);
  void rdlEllipseButton2Click(TObject* Sender);
  void rdlEllipseButton4Click(TObject* Sender);
  void rdlEllipseButton5Click(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Edit1KeyPress(TObject* Sender, QChar& Key);

  void PressOk(quiz::Level level);

 private:
  void ChooseLevel(quiz::Level level);
  void CheckAnswer();
  void Finish();
  TrdlEllipseButton* OkButton(quiz::Level level) const;
  // What a screen reader calls the answer box: "Ответ", or while an example
  // shows, the example and the counts on the screen.
  QString AnswerBoxName() const;
  // An ok press on an empty box: the example said again for a screen reader.
  void RepeatExample(bool focusCame);

  bool exampleShown_ = false;  // the panel shows an example
  // A character dropped by the answer box has been told for this example.
  bool dropToldForExample_ = false;
};

extern TForm2* Form2;
// The score of the last finished run, as an unsigned byte.
extern std::uint8_t FinalScore;
