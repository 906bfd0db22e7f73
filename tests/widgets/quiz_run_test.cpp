// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "P_Prim.h"
#include "P_Res.h"
#include "P_Titul.h"
#include "quiz/generator.h"
#include "support.h"

namespace {

const QString kChooseLevel = QStringLiteral("Выберите свой уровень");
const QString kPressOk = QStringLiteral("Нажмите     \"ok\"");
const QString kPressOkLast = QStringLiteral("Нажмите   ok");
// The run's length, to drive a run; what it ends with is checked against the
// tests' own numbers.
constexpr int kRun = quiz::ExamplesPerRun;

struct Result {
  QString score, grade;
  bool closeButtonFocused = false;
};

// Focus is checked as each window's focus control: the offscreen platform
// activates no window, so no control "has" the keyboard focus there.
class QuizRun : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSteppingDayClock(5000);
    Form2->Score = 0;
    Form2->ExampleCount = 0;
    Form2->ExpectedAnswer = 0;
    // Whatever goes wrong inside a modal window, the test must not hang there.
    watchdog_.setInterval(20000);
    QObject::connect(&watchdog_, &QTimer::timeout, [] {
      ADD_FAILURE() << "a modal window was left open";
      while (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    watchdog_.start();
  }
  void TearDown() override {
    watchdog_.stop();
    quiz::SetDayClock({});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  // Closes the modal windows left open by a step that failed, so that the
  // test ends there with that step's message rather than by the watchdog.
  static void CloseWhatFailedSteps() {
    if (!HasFailure()) return;
    while (QWidget* w = QApplication::activeModalWidget()) {
      ADD_FAILURE() << "the run stopped at the failed step above; closing the window left open: "
                    << w->windowTitle().toStdString();
      w->close();
    }
  }

  // Arms the result window: when it opens, records its labels and presses "Закрыть".
  void CloseResultWhenShown(Result* r) {
    Later([r] {
      QWidget* open = QApplication::activeModalWidget();
      EXPECT_EQ(open, U_Res) << "the result window is not the modal window after the closing press";
      if (open != U_Res) return CloseWhatFailedSteps();
      r->score = U_Res->Label1->Caption();
      r->grade = U_Res->Label2->Caption();
      r->closeButtonFocused = U_Res->ActiveControl() == U_Res->Button1;
      ClickAt(U_Res->Button1);
    });
  }

  // Presses "Начать" and runs `inQuiz` inside the quiz window's modal loop.
  void Start(std::function<void()> inQuiz) {
    Later([inQuiz] {
      EXPECT_EQ(QApplication::activeModalWidget(), Form2) << "«Начать» did not open the quiz window modally";
      if (QApplication::activeModalWidget() == Form2) inQuiz();
      CloseWhatFailedSteps();
    });
    ClickAt(Form1->Button2);
  }

  static void Answer(const QString& text) {
    Form2->Edit1->SetText(QString());
    TypeText(Form2->Edit1, text);
  }

  static void ExpectCounts(int examples, int right) {
    EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("Всего примеров %1").arg(examples));
    EXPECT_EQ(Form2->Label3->Caption(), QStringLiteral("Решили правильно %1").arg(right));
  }

  static void ExpectResetForNextRun() {
    EXPECT_FALSE(Form2->Visible() && Form2->isVisible());
    EXPECT_EQ(Form2->Panel1->Caption(), kChooseLevel);
    EXPECT_TRUE(Form2->rdlEllipseButton4->Visible());
    EXPECT_TRUE(Form2->rdlEllipseButton5->Visible());
    EXPECT_FALSE(Form2->Edit1->Visible());
    EXPECT_EQ(Form2->Edit1->Text(), QStringLiteral("1"));
    EXPECT_TRUE(Form2->Label1->Caption().isEmpty());
    EXPECT_TRUE(Form2->Label2->Caption().isEmpty());
    EXPECT_TRUE(Form2->Label3->Caption().isEmpty());
  }

  // Plays a whole run at a level; `right(i)` says whether example i (1 to
  // the run's length) is answered right.
  Result PlayRun(TrdlEllipseButton* level, TrdlEllipseButton* ok, const std::function<bool(int)>& right) {
    Result result;
    Start([&] {
      EXPECT_EQ(Form2->Panel1->Caption(), kChooseLevel);
      EXPECT_TRUE(Form2->ActiveControl() == Form2->Button1);
      EXPECT_FALSE(Form2->Edit1->Visible());
      ClickAt(level);
      EXPECT_EQ(Form2->Panel1->Caption(), kPressOk);
      EXPECT_TRUE(ok->Visible());
      EXPECT_FALSE(Form2->rdlEllipseButton4->Visible());
      EXPECT_FALSE(Form2->rdlEllipseButton5->Visible());
      EXPECT_FALSE(Form2->Edit1->Visible());
      EXPECT_EQ(Form2->Edit1->Text(), QStringLiteral("1"));

      ClickAt(ok);  // issues example 1 and never scores
      EXPECT_TRUE(Form2->Edit1->Visible());
      EXPECT_TRUE(Form2->ActiveControl() == Form2->Edit1);
      EXPECT_EQ(Form2->Label1->Caption(), QStringLiteral("Введите ответ"));
      int score = 0;
      for (int i = 1; i <= kRun; ++i) {
        SCOPED_TRACE(testing::Message() << "example " << i);
        ExpectCounts(i, score);
        EXPECT_TRUE(Form2->Edit1->Text().isEmpty());
        const bool good = right(i);
        Answer(QString::number(Form2->ExpectedAnswer + (good ? 0 : 1)));
        score += good;
        ClickAt(ok);
        if (i < kRun) {
          EXPECT_EQ(Form2->ExampleCount, i + 1);
        }
        // The first wrong step ends the run: the rest would only repeat it.
        if (HasFailure()) return;
      }
      // After the last answer: the closing prompt, and no result yet.
      EXPECT_EQ(Form2->ExampleCount, kRun + 1);
      EXPECT_EQ(Form2->Panel1->Caption(), kPressOkLast);
      EXPECT_FALSE(Form2->Edit1->Visible());
      EXPECT_TRUE(Form2->Label1->Caption().isEmpty());
      EXPECT_TRUE(Form2->Label2->Caption().isEmpty());
      EXPECT_FALSE(U_Res->isVisible());
      CloseResultWhenShown(&result);
      ClickAt(ok);
    });
    return result;
  }

 private:
  QTimer watchdog_;
};

}  // namespace

TEST_F(QuizRun, LevelAEveryAnswerRight) {
  const Result r = PlayRun(Form2->rdlEllipseButton4, Form2->rdlEllipseButton1, [](int) { return true; });
  EXPECT_EQ(r.score, QStringLiteral("Ваш балл 40"));
  EXPECT_EQ(r.grade, QStringLiteral("Молодец, так держать!"));
  EXPECT_TRUE(r.closeButtonFocused);
  EXPECT_EQ(FinalScore, 40);
  EXPECT_EQ(Form2->Score, 0);
  EXPECT_EQ(Form2->ExampleCount, 0);
  ExpectResetForNextRun();
  EXPECT_TRUE(Form1->isVisible());
}

TEST_F(QuizRun, LevelBTwentyEightRightIsGood) {
  const Result r = PlayRun(Form2->rdlEllipseButton5, Form2->rdlEllipseButton2, [](int i) { return i <= 28; });
  EXPECT_EQ(r.score, QStringLiteral("Ваш балл 28"));
  EXPECT_EQ(r.grade, QStringLiteral("Хорошо"));
  ExpectResetForNextRun();
}

TEST_F(QuizRun, ExamplesFollowTheStagesOfTheLevel) {
  // Level B: the stage of each example shows in the form of its text.
  std::vector<std::string> texts;
  Result r;
  Start([&] {
    ClickAt(Form2->rdlEllipseButton5);
    for (int i = 0; i <= kRun; ++i) {
      if (i > 0) texts.push_back(Form2->Panel1->Caption().toStdString());
      if (i == kRun) CloseResultWhenShown(&r);
      if (i > 0) Answer(QString::number(Form2->ExpectedAnswer));
      ClickAt(Form2->rdlEllipseButton2);
    }
    ClickAt(Form2->rdlEllipseButton2);
  });
  ASSERT_EQ(texts.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    const std::string& t = texts[static_cast<std::size_t>(i)];
    SCOPED_TRACE(t);
    switch (i / 10) {
      case 0: EXPECT_EQ(t.rfind("x - ", 0), 0u); break;
      case 1: EXPECT_NE(t.find(" +  x ="), std::string::npos); break;
      case 2: EXPECT_EQ(t.rfind("x : ", 0), 0u); break;
      default: EXPECT_NE(t.find(" : x = "), std::string::npos); break;
    }
  }
  EXPECT_EQ(r.score, QStringLiteral("Ваш балл 40"));
}

TEST_F(QuizRun, ExitAtOnceAndEnterAtTheLevelChoice) {
  Result byClick, byEnter;
  Start([&] {
    CloseResultWhenShown(&byClick);
    ClickAt(Form2->Button1);
  });
  EXPECT_EQ(byClick.score, QStringLiteral("Ваш балл 0"));
  EXPECT_EQ(byClick.grade, QStringLiteral("Правильно решенных примеров мало..."));
  ExpectResetForNextRun();

  // The focus is on "Выход" when the window opens, so Enter finishes at once.
  Start([&] {
    ASSERT_TRUE(Form2->ActiveControl() == Form2->Button1);
    CloseResultWhenShown(&byEnter);
    PressKey(Form2->Button1, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  });
  EXPECT_EQ(byEnter.score, QStringLiteral("Ваш балл 0"));
  ExpectResetForNextRun();
}

TEST_F(QuizRun, NoRunEndsAboveForty) {
  // The last example of the previous run had the answer 1, the preset answer.
  Form2->ExpectedAnswer = 1;
  Result r;
  Start([&] {
    ClickAt(Form2->rdlEllipseButton4);
    ClickAt(Form2->rdlEllipseButton1);
    ExpectCounts(1, 0);  // the preset "1" did not score
    for (int i = 1; i <= kRun; ++i) {
      Answer(QString::number(Form2->ExpectedAnswer));
      ClickAt(Form2->rdlEllipseButton1);
    }
    CloseResultWhenShown(&r);
    ClickAt(Form2->rdlEllipseButton1);
  });
  EXPECT_EQ(r.score, QStringLiteral("Ваш балл 40"));
}

TEST_F(QuizRun, AnswerErrorsEmptyBoxAndLeadingZeros) {
  Result r;
  Start([&] {
    ClickAt(Form2->rdlEllipseButton4);
    ClickAt(Form2->rdlEllipseButton1);
    ExpectCounts(1, 0);
    const int expected = Form2->ExpectedAnswer;
    const QString example = Form2->Panel1->Caption();

    // Too large for 32 bits: the error box names the text, and the press stops.
    QString boxText, boxTitle;
    Later([&] {
      QMessageBox* box = OpenErrorBox();
      ASSERT_NE(box, nullptr);
      boxText = box->text();
      boxTitle = box->windowTitle();
      box->accept();
    });
    Answer(QStringLiteral("99999999999"));
    ClickAt(Form2->rdlEllipseButton1);
    EXPECT_EQ(boxText, QStringLiteral("'99999999999' is not a valid integer value."));
    EXPECT_EQ(boxTitle, QStringLiteral("Matnat"));
    EXPECT_EQ(Form2->ExampleCount, 1);
    EXPECT_EQ(Form2->Panel1->Caption(), example);
    EXPECT_EQ(Form2->Label1->Caption(), QStringLiteral("Введите ответ"));
    EXPECT_TRUE(Form2->Label2->Caption().isEmpty());  // steps 1 and 2 took effect
    EXPECT_EQ(Form2->Edit1->Text(), QStringLiteral("99999999999"));

    // An empty box: nothing beyond steps 1 and 2.
    Form2->Edit1->SetText(QString());
    ClickAt(Form2->rdlEllipseButton1);
    EXPECT_EQ(Form2->ExampleCount, 1);
    EXPECT_EQ(Form2->Panel1->Caption(), example);
    EXPECT_TRUE(Form2->Label2->Caption().isEmpty());
    EXPECT_TRUE(Form2->Edit1->Visible());

    // The corrected answer, with leading zeros, counts.
    Answer(QStringLiteral("00") + QString::number(expected));
    ClickAt(Form2->rdlEllipseButton1);
    ExpectCounts(2, 1);

    CloseResultWhenShown(&r);
    ClickAt(Form2->Button1);
  });
  EXPECT_EQ(r.score, QStringLiteral("Ваш балл 1"));
}

TEST_F(QuizRun, KeyFilterKeepsOnlyDigitsAndBackspace) {
  Result r;
  Start([&] {
    ClickAt(Form2->rdlEllipseButton4);
    ClickAt(Form2->rdlEllipseButton1);
    TEdit* edit = Form2->Edit1;
    const int examples = Form2->ExampleCount;
    TypeText(edit, QStringLiteral("a-1Б2 +3x"));
    EXPECT_EQ(edit->Text(), QStringLiteral("123"));
    PressKey(edit, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    EXPECT_EQ(edit->Text(), QStringLiteral("12"));
    // Enter is discarded: no press.
    PressKey(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(Form2->ExampleCount, examples);
    EXPECT_EQ(edit->Text(), QStringLiteral("12"));

    // The clipboard shortcuts are discarded; Shift+Insert still pastes.
    QApplication::clipboard()->setText(QStringLiteral("77"));
    edit->selectAll();
    for (int key : {Qt::Key_V, Qt::Key_X, Qt::Key_C, Qt::Key_Z})
      PressKey(edit, key, Qt::ControlModifier, QString(QChar(key - Qt::Key_A + 1)));
    EXPECT_EQ(edit->Text(), QStringLiteral("12"));
    edit->end(false);
    PressKey(edit, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(edit->Text(), QStringLiteral("1277"));
    // Keys that type nothing still work: Delete, Home.
    PressKey(edit, Qt::Key_Home, Qt::NoModifier);
    PressKey(edit, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    EXPECT_EQ(edit->Text(), QStringLiteral("277"));

    // The window's own key filter discards the same characters.
    QChar letter(u'q'), digit(u'5');
    Form2->OnKeyPress(Form2, letter);
    Form2->OnKeyPress(Form2, digit);
    EXPECT_TRUE(letter.isNull());
    EXPECT_EQ(digit, QChar(u'5'));

    CloseResultWhenShown(&r);
    ClickAt(Form2->Button1);
  });
}

TEST_F(QuizRun, ClosingTheQuizWindowMidRunKeepsCountAndScore) {
  int expectedAfterReopen = 0;
  Start([&] {
    ClickAt(Form2->rdlEllipseButton4);
    ClickAt(Form2->rdlEllipseButton1);
    for (int i = 1; i <= 15; ++i) {
      Answer(QString::number(Form2->ExpectedAnswer));
      ClickAt(Form2->rdlEllipseButton1);
    }
    ExpectCounts(16, 15);
    expectedAfterReopen = Form2->ExpectedAnswer;
    Form2->close();  // the window frame's close button
  });
  ExpectResetForNextRun();
  EXPECT_EQ(Form2->ExampleCount, 16);
  EXPECT_EQ(Form2->Score, 15);

  Result r;
  Start([&] {
    ClickAt(Form2->rdlEllipseButton4);
    EXPECT_EQ(Form2->Panel1->Caption(), kPressOk);
    // The preset "1" is checked against example 16, then example 17 (stage 2) follows.
    ClickAt(Form2->rdlEllipseButton1);
    ExpectCounts(17, 15 + (expectedAfterReopen == 1));
    EXPECT_NE(Form2->Panel1->Caption().indexOf(QStringLiteral(" -  x =")), -1);
    CloseResultWhenShown(&r);
    ClickAt(Form2->Button1);
  });
  EXPECT_EQ(r.score, QStringLiteral("Ваш балл %1").arg(15 + (expectedAfterReopen == 1)));
}

TEST_F(QuizRun, ClosingTheResultWindowByItsFrameLeavesTheQuizOpen) {
  Result r;
  Start([&] {
    ClickAt(Form2->rdlEllipseButton5);
    ClickAt(Form2->rdlEllipseButton2);
    Answer(QString::number(Form2->ExpectedAnswer));
    ClickAt(Form2->rdlEllipseButton2);
    ExpectCounts(2, 1);
    Later([] {
      ASSERT_EQ(QApplication::activeModalWidget(), U_Res);
      U_Res->close();  // the frame's close button
    });
    ClickAt(Form2->Button1);
    // Back in the quiz window, still open, with the run's count and score at 0.
    EXPECT_EQ(QApplication::activeModalWidget(), Form2);
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->ExampleCount, 0);
    EXPECT_EQ(Form2->Score, 0);
    EXPECT_EQ(FinalScore, 1);
    // The next answer starts a new run at example 1 in the same level, unscored.
    Answer(QString::number(Form2->ExpectedAnswer));
    ClickAt(Form2->rdlEllipseButton2);
    ExpectCounts(1, 0);
    CloseResultWhenShown(&r);
    ClickAt(Form2->Button1);
  });
  EXPECT_EQ(r.score, QStringLiteral("Ваш балл 0"));
}

// The quiz window after each step of a run: which of the controls that come
// and go are visible, every caption, the text box and the focus.
namespace {
struct QuizState {
  QString label1, label2, label3, panel, edit;
  bool editShown = false, okA = false, okB = false, levelA = false, levelB = false;
  QString focus;  // the focus control's name; empty: not checked
  bool operator==(const QuizState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const QuizState& s) {
  return os << "{L1 '" << s.label1.toStdString() << "', L2 '" << s.label2.toStdString() << "', L3 '"
            << s.label3.toStdString() << "', panel '" << s.panel.toStdString() << "', edit '" << s.edit.toStdString()
            << "' " << (s.editShown ? "shown" : "hidden") << ", ok A " << s.okA << ", ok B " << s.okB << ", A "
            << s.levelA << ", B " << s.levelB << ", focus " << s.focus.toStdString() << "}";
}

QuizState Seen(bool withFocus) {
  QuizState s{Form2->Label1->Caption(),        Form2->Label2->Caption(),        Form2->Label3->Caption(),
              Form2->Panel1->Caption(),        Form2->Edit1->Text(),            Form2->Edit1->Visible(),
              Form2->rdlEllipseButton1->Visible(), Form2->rdlEllipseButton2->Visible(),
              Form2->rdlEllipseButton4->Visible(), Form2->rdlEllipseButton5->Visible(), {}};
  if (withFocus && Form2->ActiveControl()) s.focus = Form2->ActiveControl()->Name;
  return s;
}
}  // namespace

TEST_F(QuizRun, WindowStateAfterEachStepOfARun) {
  const QString enter = QStringLiteral("Введите ответ");
  auto examples = [](int n) { return QStringLiteral("Всего примеров %1").arg(n); };
  auto right = [](int n) { return QStringLiteral("Решили правильно %1").arg(n); };
  // From a window that has had a run: the very first run starts from the
  // designed state instead (Label2 " "), which the test after this one checks.
  Result before;
  Start([&] {
    CloseResultWhenShown(&before);
    ClickAt(Form2->Button1);
  });
  // The ok buttons keep their visibility from run to run: as after a run at level B.
  Form2->rdlEllipseButton1->Hide();
  Form2->rdlEllipseButton2->Show();
  std::vector<std::pair<std::string, QuizState>> seen, want;
  auto step = [&](const std::string& name, QuizState expected, bool withFocus = true) {
    if (!withFocus) expected.focus.clear();
    seen.emplace_back(name, Seen(withFocus));
    want.emplace_back(name, expected);
  };
  Result r;
  QString example1, example40;
  Start([&] {
    step("opened", {{}, {}, {}, kChooseLevel, "1", false, false, true, true, true, "Button1"});
    ClickAt(Form2->rdlEllipseButton4);
    step("A chosen", {{}, {}, {}, kPressOk, "1", false, true, false, false, false, "Button1"});
    ClickAt(Form2->rdlEllipseButton1);
    example1 = Form2->Panel1->Caption();
    step("first ok", {enter, examples(1), right(0), example1, "", true, true, false, false, false, "Edit1"});
    ClickAt(Form2->rdlEllipseButton1);
    step("ok with the box empty", {enter, {}, {}, example1, "", true, true, false, false, false, "Edit1"});
    Answer(QString::number(Form2->ExpectedAnswer));
    ClickAt(Form2->rdlEllipseButton1);
    step("right answer", {enter, examples(2), right(1), Form2->Panel1->Caption(), "", true, true, false, false, false,
                          "Edit1"});
    for (int i = 2; i < kRun; ++i) {
      Answer(QString::number(Form2->ExpectedAnswer));
      ClickAt(Form2->rdlEllipseButton1);
    }
    example40 = Form2->Panel1->Caption();
    step("example 40 shown", {enter, examples(40), right(39), example40, "", true, true, false, false, false, "Edit1"});
    ClickAt(Form2->rdlEllipseButton1);
    step("ok with the box empty at the fortieth", {enter, {}, {}, example40, "", true, true, false, false, false,
                                                  "Edit1"});
    Answer(QString::number(Form2->ExpectedAnswer + 1));
    ClickAt(Form2->rdlEllipseButton1);
    step("fortieth answered", {{}, {}, {}, kPressOkLast, "", false, true, false, false, false, {}}, false);
    Later([&] {
      step("closing press, result on top", {{}, {}, {}, kPressOkLast, "", false, true, false, false, false, {}}, false);
    });
    CloseResultWhenShown(&r);
    ClickAt(Form2->rdlEllipseButton1);
  });
  step("after the run", {{}, {}, {}, kChooseLevel, "1", false, true, false, true, true, {}}, false);
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].second, want[i].second) << seen[i].first;
  EXPECT_NE(example1, kPressOk);
  EXPECT_EQ(r.score, QStringLiteral("Ваш балл 39"));
}

// An ok press hides the other level's ok button, also where nothing else
// would: at the level choice of the designed state, both ok buttons visible
// under A and B, a screen reader's Press on the level-B ok button.
TEST_F(QuizRun, OkPressHidesTheOtherLevelsOkButton) {
  Result r;
  Start([&] {
    Form2->rdlEllipseButton1->Show();
    Form2->rdlEllipseButton2->Show();
    Form2->rdlEllipseButton2->PerformClick();
    EXPECT_TRUE(Form2->rdlEllipseButton2->Visible());
    EXPECT_FALSE(Form2->rdlEllipseButton1->Visible());
    EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("Всего примеров 1"));
    CloseResultWhenShown(&r);
    ClickAt(Form2->Button1);
  });
  EXPECT_EQ(r.score, QStringLiteral("Ваш балл 0"));
}

// Text that comes in other than by typing: an input method's commit passes
// the key filter character by character and what it is still composing is
// not shown; a drop is refused. A paste (Shift+Insert) is not filtered, and
// the error box shows the pasted text as it is, never as markup.
TEST_F(QuizRun, AnswerBoxTextAroundTheKeyFilter) {
  Result r;
  QString boxText;
  Qt::TextFormat boxFormat = Qt::AutoText;
  Start([&] {
    ClickAt(Form2->rdlEllipseButton4);
    ClickAt(Form2->rdlEllipseButton1);
    TEdit* box = Form2->Edit1;
    ASSERT_TRUE(box->Text().isEmpty());
    const QImage empty = Render(box);
    QInputMethodEvent composing(QStringLiteral("\u00e9"), {});
    QApplication::sendEvent(box, &composing);
    EXPECT_TRUE(box->Text().isEmpty());
    EXPECT_EQ(Render(box), empty) << "text being composed is shown";
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00e9-a5\u0661 7"));
    QApplication::sendEvent(box, &commit);
    EXPECT_EQ(box->Text(), QStringLiteral("57"));

    QMimeData dropped;
    dropped.setText(QStringLiteral("abc"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    EXPECT_EQ(box->Text(), QStringLiteral("57"));

    box->SetText(QString());
    QApplication::clipboard()->setText(QStringLiteral("<b>5</b>"));
    PressKey(box, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(box->Text(), QStringLiteral("<b>5</b>"));
    Later([&] {
      if (QMessageBox* b = OpenErrorBox()) {
        boxText = b->text();
        boxFormat = b->textFormat();
        b->accept();
      }
    });
    ClickAt(Form2->rdlEllipseButton1);
    CloseResultWhenShown(&r);
    ClickAt(Form2->Button1);
  });
  EXPECT_EQ(boxText, QStringLiteral("'<b>5</b>' is not a valid integer value."));
  EXPECT_EQ(boxFormat, Qt::PlainText);
}

// The quiz window as it is designed, before any run: a window made afresh.
TEST(QuizWindow, DesignedStateAndFonts) {
  TForm2 fresh;
  EXPECT_EQ(fresh.Label1->Caption(), QString());
  EXPECT_EQ(fresh.Label2->Caption(), QStringLiteral(" "));
  EXPECT_EQ(fresh.Label3->Caption(), QString());
  EXPECT_EQ(fresh.Panel1->Caption(), kChooseLevel);
  EXPECT_EQ(fresh.Edit1->Text(), QStringLiteral("1"));
  EXPECT_FALSE(fresh.Edit1->Visible());
  for (TControl* c : {static_cast<TControl*>(fresh.rdlEllipseButton1), static_cast<TControl*>(fresh.rdlEllipseButton2),
                      static_cast<TControl*>(fresh.rdlEllipseButton4), static_cast<TControl*>(fresh.rdlEllipseButton5)})
    EXPECT_TRUE(c->Visible()) << c->Name.toStdString();
  const struct {
    TControl* c;
    TFont font;
  } fonts[] = {
      {fresh.Label1, MakeFont(kTimesNewRoman, 19, true, clMaroon, TFontCharset::Russian)},
      {fresh.Label2, MakeFont(kMsSansSerif, 13, true, clTeal)},
      {fresh.Label3, MakeFont(kMsSansSerif, 13, true, clTeal)},
      {fresh.Label4, MakeFont(kMsSansSerif, 11, true, clGreen)},
      {fresh.Panel1, MakeFont(kTimesNewRoman, 19, true, clNavy, TFontCharset::Russian)},
      {fresh.Edit1, MakeFont(kMsSansSerif, 13, true, clNavy)},
      {fresh.rdlEllipseButton1, MakeFont(kMsSansSerif, 19, true, clPurple)},
      {fresh.rdlEllipseButton2, MakeFont(kMsSansSerif, 19, true, clPurple)},
      {fresh.rdlEllipseButton4, MakeFont(kMsSansSerif, 19, true, clRed)},
      {fresh.rdlEllipseButton5, MakeFont(kMsSansSerif, 19, true, clRed)},
      {fresh.Button1, MakeFont(kMsSansSerif, 13, true)},
      {&fresh, MakeFont(kMsSansSerif, 11, false)},
  };
  for (const auto& f : fonts) {
    const TFont& got = f.c->Font();
    EXPECT_TRUE(got == f.font) << f.c->Name.toStdString() << ": " << got.Name.toStdString() << " " << got.Height
                               << (got.Bold ? " bold" : "") << " colour " << std::hex << got.Color;
  }
}

TEST_F(QuizRun, QuizWindowLayout) {
  EXPECT_EQ(Form2->Caption(), QString(18, u' ') + QStringLiteral("Кальмирская ср. школа  Ортанский улус"));
  EXPECT_EQ(Form2->pos(), QPoint(255, 146));
  EXPECT_EQ(Form2->size(), QSize(537, 341));
  EXPECT_EQ(Form2->maximumSize(), QSize(537, 341));
  const struct {
    TControl* c;
    int left, top, width, height;
  } bounds[] = {
      {Form2->Panel1, 96, 56, 353, 57},          {Form2->Edit1, 64, 176, 145, 24},
      {Form2->rdlEllipseButton1, 296, 168, 49, 49}, {Form2->rdlEllipseButton2, 400, 168, 49, 49},
      {Form2->rdlEllipseButton4, 296, 168, 49, 49}, {Form2->rdlEllipseButton5, 400, 168, 49, 49},
      {Form2->Button1, 352, 272, 97, 25},
  };
  for (const auto& b : bounds) {
    EXPECT_EQ(QRect(b.c->Left(), b.c->Top(), b.c->Width(), b.c->Height()), QRect(b.left, b.top, b.width, b.height))
        << b.c->Name.toStdString();
  }
  for (const auto& [label, left, top] : {std::tuple{Form2->Label1, 64, 144}, std::tuple{Form2->Label2, 184, 272},
                                          std::tuple{Form2->Label3, 160, 296}, std::tuple{Form2->Label4, 328, 16}}) {
    EXPECT_EQ(label->Left(), left) << label->Name.toStdString();
    EXPECT_EQ(label->Top(), top) << label->Name.toStdString();
    EXPECT_TRUE(label->AutoSize());
  }
  EXPECT_EQ(Form2->Label4->Caption(), QStringLiteral("Всего 40 примеров"));
  // The level buttons lie above the "ok" buttons in the same places.
  QWidget* at296 = Form2->childAt(296 + 24, 168 + 24);
  EXPECT_EQ(at296, Form2->rdlEllipseButton4);
  // Only the text box and "Выход" take the focus, in that order.
  const auto chain = Form2->TabChain();
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], Form2->Edit1);
  EXPECT_EQ(chain[1], Form2->Button1);
  EXPECT_EQ(Form2->Edit1->maxLength(), std::numeric_limits<int>::max());
  EXPECT_EQ(Form2->rdlEllipseButton1->Font().Color, clPurple);
  EXPECT_EQ(Form2->rdlEllipseButton4->Font().Color, clRed);
  EXPECT_EQ(Form2->rdlEllipseButton4->Font().Height, 19);
}

TEST_F(QuizRun, ResultWindowLayoutAndFocus) {
  EXPECT_EQ(U_Res->Caption(), QStringLiteral("Результат"));
  EXPECT_LT(U_Res->minimumSize().width(), 544);  // resizable
  EXPECT_EQ(U_Res->Button1->Caption(), QStringLiteral("Закрыть"));
  EXPECT_EQ(U_Res->Button2->Caption(), QStringLiteral("Дневник"));
  EXPECT_EQ(QRect(U_Res->Button1->Left(), U_Res->Button1->Top(), U_Res->Button1->Width(), U_Res->Button1->Height()),
            QRect(288, 96, 137, 25));
  EXPECT_EQ(QRect(U_Res->Button2->Left(), U_Res->Button2->Top(), U_Res->Button2->Width(), U_Res->Button2->Height()),
            QRect(56, 96, 145, 25));
  EXPECT_EQ(U_Res->Label1->Font().Color, clNavy);

  // A result window of its own: the first opening focuses "Закрыть", later ones
  // the button that had the focus last.
  TU_Res res;
  bool firstOnClose = false, secondOnDiary = false, closedByEnter = false;
  Later([&] {
    firstOnClose = res.ActiveControl() == res.Button1;
    // The whole window, frame and all, has the designed place and size.
    EXPECT_EQ(res.frameGeometry(), QRect(184, 169, 544, 165));
    EXPECT_EQ(res.Label1->Caption(), QStringLiteral("Ваш балл 7"));
    EXPECT_EQ(res.Label2->Caption(), QStringLiteral("Правильно решенных примеров мало..."));
    res.Button2->SetFocus();
    res.Close();
  });
  res.ShowResult(7);
  Later([&] {
    secondOnDiary = res.ActiveControl() == res.Button2;
    PressKey(res.Button1, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    closedByEnter = !res.isVisible();
    if (!closedByEnter) res.Close();
  });
  res.ShowResult(36);
  EXPECT_TRUE(firstOnClose);
  EXPECT_TRUE(secondOnDiary);
  EXPECT_TRUE(closedByEnter) << "Enter on \"Закрыть\" did not close the window";
  EXPECT_EQ(res.Label2->Caption(), QStringLiteral("Молодец, так держать!"));
}
