// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "P_Res.h"
#include "quiz/diary_line.h"
#include "support.h"
#include "vcl/dialogs.h"
#include "sys/sysutils.h"
#include "sys/diary_path.h"

namespace {

bool IsInputBox(QWidget* w) { return qobject_cast<QDialog*>(w) && w->findChild<QLineEdit*>(QStringLiteral("edit")); }
bool IsErrorBox(QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }

struct Prompt {
  QString title, prompt, initial;
  bool initialSelected = false;
  bool centred = false;
};

class DiaryPress : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    U_Res->DiaryPath = dir_.filePath(QStringLiteral("matnat.txt")).toStdString();
    std::tm tm{};
    tm.tm_year = 2004 - 1900, tm.tm_mon = 11, tm.tm_mday = 21, tm.tm_hour = 9, tm.tm_min = 5, tm.tm_sec = 3;
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    U_Res->Clock = [when] { return when; };
    U_Res->FormatDate = [](std::time_t t) { return FormatLocalTime(t, "%d.%m.%Y"); };
    U_Res->FormatTime = [](std::time_t t) { return FormatLocalTime(t, "%H:%M:%S"); };
  }
  void TearDown() override {
    U_Res->DiaryPath = DefaultDiaryPath();
    U_Res->Clock = [] { return std::time(nullptr); };
    U_Res->FormatDate = ShortDateString;
    U_Res->FormatTime = LongTimeString;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  QByteArray Diary() const {
    QFile f(QString::fromStdString(U_Res->DiaryPath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  static QByteArray Line(const std::u16string& name, const std::u16string& score, const std::u16string& grade) {
    return QByteArray::fromStdString(quiz::DiaryLine(u"21.12.2004", u"09:05:03", name, score, grade));
  }

  // Answers the name prompt: records it, types `name`, then presses OK or Cancel (or Escape).
  static void AnswerPrompt(Prompt* seen, const QString& name, const char* how) {
    WhenModal(IsInputBox, [=](QWidget* w) {
      auto* dialog = static_cast<QDialog*>(w);
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edit"));
      seen->title = dialog->windowTitle();
      seen->prompt = dialog->findChild<QLabel*>(QStringLiteral("prompt"))->text();
      seen->initial = edit->text();
      const QRect screen = QApplication::primaryScreen()->availableGeometry();
      // Centred, give or take the window frame that the platform adds on showing.
      seen->centred = (dialog->frameGeometry().center() - screen.center()).manhattanLength() <= 6;
      TypeText(edit, name);
      const std::string h = how;
      if (h == "ok") dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click();
      else if (h == "enter") PressKey(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      else if (h == "cancel") dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
      else PressKey(edit, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    });
  }

  // Opens the result window with a score and runs `inside` there; "Закрыть" ends it.
  static void WithResult(std::uint8_t score, std::function<void()> inside) {
    Later([inside] {
      ASSERT_EQ(QApplication::activeModalWidget(), U_Res);
      inside();
      ClickAt(U_Res->Button1);
    });
    U_Res->ShowResult(score);
  }

  void WriteDiary(const QByteArray& bytes) const {
    QFile f(QString::fromStdString(U_Res->DiaryPath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // Starts another program (python3 running `script`, the diary's path as
  // its argument) that holds the diary, and returns the first line it prints
  // once it holds it.
  static QByteArray StartHolder(QProcess* holder, const char* script) {
    holder->start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script),
                                              QString::fromStdString(U_Res->DiaryPath)});
    if (!holder->waitForReadyRead(5000)) return "(the holder printed nothing in 5 s)";
    return holder->readAll().trimmed();
  }
  static void EndHolder(QProcess* holder) {
    holder->kill();
    holder->waitForFinished();
  }

  // What one press of "Записать" showed while another program held the diary.
  struct HeldPress {
    QString errorText;
    qint64 toError = -1;    // ms from the press to the error box
    qint64 longestGap = 0;  // ms the event loop was held up at most until then
    bool answered = false;  // a second press opened the name prompt again
  };

  // Presses "Записать" with a name and takes the error box it ends in; then
  // presses again to see the window answer, and cancels that prompt.
  static HeldPress PressWhileHeld() {
    HeldPress press;
    Prompt seen;
    qint64 lastTick = 0;
    QElapsedTimer clock;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      if (press.toError >= 0 || !clock.isValid()) return;
      press.longestGap = std::max(press.longestGap, clock.elapsed() - lastTick);
      lastTick = clock.elapsed();
    });
    ticks.start(20);
    WithResult(20, [&] {
      AnswerPrompt(&seen, QStringLiteral("Оля"), "ok");
      WhenModal(IsErrorBox, [&](QWidget* w) {
        press.toError = clock.elapsed();
        press.longestGap = std::max(press.longestGap, press.toError - lastTick);
        press.errorText = static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->accept();
      });
      clock.start();
      ClickAt(U_Res->Button2);
      WhenModal(IsInputBox, [&](QWidget* w) {
        press.answered = true;
        w->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
      });
      WhenModal(IsErrorBox, [&](QWidget* w) { static_cast<QMessageBox*>(w)->accept(); });
      ClickAt(U_Res->Button2);
    });
    return press;
  }

  QTemporaryDir dir_;
};

}  // namespace

TEST_F(DiaryPress, OkCancelAndEscapeAppendOneLineEach) {
  Prompt first, second, third, fourth;
  WithResult(38, [&] {
    AnswerPrompt(&first, QStringLiteral("Иванов"), "ok");
    ClickAt(U_Res->Button2);
    AnswerPrompt(&second, QStringLiteral("ignored"), "cancel");
    ClickAt(U_Res->Button2);
    AnswerPrompt(&third, QStringLiteral("ignored"), "escape");
    ClickAt(U_Res->Button2);
    AnswerPrompt(&fourth, QStringLiteral("Петров; Сидоров, 5а"), "enter");
    ClickAt(U_Res->Button2);
    EXPECT_TRUE(U_Res->isVisible());
  });
  EXPECT_EQ(first.title, QString::fromStdString(U_Res->DiaryPath));
  EXPECT_EQ(first.prompt, QStringLiteral("Введите имя"));
  EXPECT_TRUE(first.initial.isEmpty());
  EXPECT_TRUE(first.centred);
  EXPECT_TRUE(second.initial.isEmpty());  // asked afresh each time
  const std::u16string score = u"Ваш балл 38", grade = u"Молодец, так держать!";
  EXPECT_EQ(Diary(), Line(u"Иванов", score, grade) + Line(u"", score, grade) + Line(u"", score, grade) +
                         Line(u"Петров; Сидоров, 5а", score, grade));
  EXPECT_EQ(PupilName, QStringLiteral("Петров; Сидоров, 5а"));
}

TEST_F(DiaryPress, NameBoxHoldsOnlyWhatTheFileCan) {
  Prompt seen;
  WithResult(12, [&] {
    WhenModal(IsInputBox, [&](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edit"));
      TypeText(edit, QStringLiteral("Аня"));
      TypeText(edit, QStringLiteral("中"));  // not in Windows-1251: refused
      QApplication::clipboard()->setText(QStringLiteral(" Б.\r\nВ\t"));
      PressKey(edit, Qt::Key_Insert, Qt::ShiftModifier);
      edit->insert(QString(300, u'я'));  // cut at 255
      seen.initial = edit->text();
      w->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    ClickAt(U_Res->Button2);
  });
  ASSERT_EQ(seen.initial.size(), 255);
  EXPECT_TRUE(seen.initial.startsWith(QStringLiteral("Аня Б.  В ")));
  const QByteArray diary = Diary();
  EXPECT_EQ(diary.count('\n'), 1);
  EXPECT_TRUE(diary.endsWith("\r\n"));
  EXPECT_EQ(diary,
            Line(seen.initial.toStdU16String(), u"Ваш балл 12", u"Правильно решенных примеров мало..."));
}

// What reaches the name box by typing and pasting: every character that the
// file can hold is kept, the others are dropped (a character outside the
// basic plane whole), control characters become spaces, and the limit of 255
// counts what is left.
TEST_F(DiaryPress, NameBoxKeepsWhatTheFileCanHoldOfAPaste) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600, a surrogate pair
  const QString ya254(254, u'я');
  const struct {
    const char* what;
    QString start;  // typed first
    bool home;      // then the cursor goes to the start
    QString paste;  // then pasted with Shift+Insert
    QString typed;  // then typed
    QString want;
  } cases[] = {
      {"unencodable amid a paste", QStringLiteral("Аня"), false, QStringLiteral(" Б") + emoji + QStringLiteral("В中г"), {},
       QStringLiteral("Аня БВг")},
      {"controls become spaces", {}, false, QStringLiteral("А\r\nБ\tВ\x1a"), {}, QStringLiteral("А  Б В ")},
      {"emoji within the first 255", {}, false, emoji + QString(300, u'я'), {}, QString(255, u'я')},
      {"the limit cuts the paste", QStringLiteral("Ли"), false, QString(300, u'z'), {},
       QStringLiteral("Ли") + QString(253, u'z')},
      {"the limit cuts a paste in front", QString(250, u'я'), true, QStringLiteral("АБВГДЕЖ"), {},
       QStringLiteral("АБВГД") + QString(250, u'я')},
      {"typing into a full box is refused", ya254, false, QStringLiteral("Юэ"), QStringLiteral("Щ"), ya254 + u'Ю'},
      {"a pair at the limit goes whole", ya254, false, emoji + QStringLiteral("Ы"), {}, ya254 + u'Ы'},
      {"a lone surrogate is dropped", {}, false, QString(QChar(0xD83D)) + QStringLiteral("Д"), {}, QStringLiteral("Д")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QString held;
    WithResult(20, [&] {
      WhenModal(IsInputBox, [&](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edit"));
        TypeText(edit, c.start);
        if (c.home) PressKey(edit, Qt::Key_Home);
        QApplication::clipboard()->setText(c.paste);
        PressKey(edit, Qt::Key_Insert, Qt::ShiftModifier);
        TypeText(edit, c.typed);
        held = edit->text();
        w->findChild<QPushButton*>(QStringLiteral("ok"))->click();
      });
      ClickAt(U_Res->Button2);
    });
    EXPECT_EQ(held, c.want);
    EXPECT_EQ(PupilName, c.want);
  }
  const QByteArray diary = Diary();
  EXPECT_EQ(diary.count('\n'), static_cast<qsizetype>(std::size(cases)));
}

// The box comes with its default text selected: typing replaces it, OK gives
// what was typed, Cancel the default.
TEST(InputBoxDefault, SelectedReplacedByTypingAndGivenBackOnCancel) {
  for (const bool ok : {true, false}) {
    Prompt seen;
    WhenModal(IsInputBox, [&](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edit"));
      seen.initial = edit->text();
      seen.initialSelected = edit->selectedText() == edit->text() && !edit->text().isEmpty();
      TypeText(edit, QStringLiteral("Оля"));
      w->findChild<QPushButton*>(ok ? QStringLiteral("ok") : QStringLiteral("cancel"))->click();
    });
    const QString got = InputBox(QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("Иванов"));
    EXPECT_EQ(seen.initial, QStringLiteral("Иванов"));
    EXPECT_TRUE(seen.initialSelected);
    EXPECT_EQ(got, ok ? QStringLiteral("Оля") : QStringLiteral("Иванов"));
  }
}

// Without a filter every character is kept, and the limit never splits one
// outside the basic plane: at the cut it goes whole.
TEST(InputBoxLimit, KeepsPairsWhole) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const struct {
    QString start, paste, want;
  } cases[] = {
      {QString(254, u'a'), emoji + u'b', QString(254, u'a')},        // the pair straddles the limit
      {QString(253, u'a'), emoji + u'b', QString(253, u'a') + emoji},  // it fits, the next does not
      {QString(253, u'a'), u'b' + emoji, QString(253, u'a') + u'b'},   // its first half would fit alone
  };
  for (const auto& c : cases) {
    QString held;
    WhenModal(IsInputBox, [&](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edit"));
      QApplication::clipboard()->setText(c.paste);
      edit->end(false);
      PressKey(edit, Qt::Key_Insert, Qt::ShiftModifier);
      held = edit->text();
      w->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    EXPECT_EQ(InputBox(QStringLiteral("t"), QStringLiteral("p"), c.start), c.want);
    EXPECT_EQ(held, c.want);
  }
}

TEST_F(DiaryPress, FailureShowsTheErrorAndTheWindowStaysUsable) {
  const std::string good = U_Res->DiaryPath;
  U_Res->DiaryPath = dir_.filePath(QStringLiteral("missing/matnat.txt")).toStdString();
  Prompt seen;
  QString errorText, errorTitle;
  WithResult(30, [&] {
    AnswerPrompt(&seen, QStringLiteral("Оля"), "ok");
    WhenModal(IsErrorBox, [&](QWidget* w) {
      auto* box = static_cast<QMessageBox*>(w);
      errorText = box->text();
      errorTitle = box->windowTitle();
      box->accept();
    });
    ClickAt(U_Res->Button2);
    EXPECT_EQ(QApplication::activeModalWidget(), U_Res);
    // Put right, the next press writes.
    U_Res->DiaryPath = good;
    AnswerPrompt(&seen, QStringLiteral("Оля"), "ok");
    ClickAt(U_Res->Button2);
  });
  EXPECT_EQ(errorText, QStringLiteral("I/O error 103."));
  EXPECT_EQ(errorTitle, QStringLiteral("Matnat"));
  EXPECT_EQ(Diary(), Line(u"Оля", u"Ваш балл 30", u"Хорошо"));
}

// A diary whose lock another program holds (here for 5 s): the press gives
// up with "I/O error 103" after the bounded wait, long before the lock goes,
// writes nothing, and the window goes on answering.
TEST_F(DiaryPress, LockHeldByAnotherProgramGives103WithinTheWait) {
  WriteDiary("old\r\n");
  QProcess holder;
  ASSERT_EQ(StartHolder(&holder,
                        "import fcntl, sys, time\n"
                        "f = open(sys.argv[1], 'r+')\n"
                        "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                        "print('locked', flush=True)\n"
                        "time.sleep(5)\n"),
            "locked");
  const HeldPress press = PressWhileHeld();
  EndHolder(&holder);
  EXPECT_EQ(press.errorText, QStringLiteral("I/O error 103."));
  EXPECT_GE(press.toError, 1500);
  EXPECT_LT(press.toError, 4000) << "the press waited for the lock itself";
  EXPECT_TRUE(press.answered);
  EXPECT_EQ(Diary(), QByteArray("old\r\n"));
}

// A read lease that another program holds on the diary and never gives up
// (a file server's opportunistic lock does this; the kernel would break it
// only after 45 s): the press gives up with "I/O error 103" within its 2 s,
// writes nothing, and the window's event loop runs again right after (a
// timer of its own is never held up longer than the press).
TEST_F(DiaryPress, LeaseNeverGivenUpGives103WithinTheBound) {
  WriteDiary("old\r\n");
  QProcess holder;
  const QByteArray said = StartHolder(&holder,
                                      "import fcntl, os, signal, sys, time\n"
                                      "signal.signal(signal.SIGIO, signal.SIG_IGN)\n"
                                      "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                                      "try:\n"
                                      "    fcntl.fcntl(fd, 1024, fcntl.F_RDLCK)  # F_SETLEASE\n"
                                      "    print('leased', flush=True)\n"
                                      "except OSError as e:\n"
                                      "    print('no lease:', e, flush=True)\n"
                                      "time.sleep(30)\n");
  if (said != "leased") {
    EndHolder(&holder);
    GTEST_SKIP() << "no lease may be taken here: " << said.toStdString();
  }
  QFile breakTime(QStringLiteral("/proc/sys/fs/lease-break-time"));
  if (breakTime.open(QIODevice::ReadOnly) && breakTime.readAll().trimmed().toInt() < 3) {
    EndHolder(&holder);
    GTEST_SKIP() << "fs.lease-break-time is below 3 s: the kernel breaks the lease within the bound";
  }
  const HeldPress press = PressWhileHeld();
  EndHolder(&holder);
  std::printf("  a lease never given up: the error box after %lld ms, the event loop held up %lld ms at most\n",
              static_cast<long long>(press.toError), static_cast<long long>(press.longestGap));
  EXPECT_EQ(press.errorText, QStringLiteral("I/O error 103."));
  EXPECT_GE(press.toError, 1900);
  EXPECT_LE(press.toError, 2500) << "the press waited for the lease to be broken";
  EXPECT_LE(press.longestGap, 2500);
  EXPECT_TRUE(press.answered);
  EXPECT_EQ(Diary(), QByteArray("old\r\n"));
}
