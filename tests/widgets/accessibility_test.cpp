// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>

#include "P_Prim.h"
#include "P_Res.h"
#include "P_Titul.h"
#include "support.h"
#include "vcl/dialogs.h"

namespace {
struct Expectation {
  QWidget* widget;
  QAccessible::Role role;
  QString name;
};

void Check(const Expectation& e) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(e.widget);
  ASSERT_NE(iface, nullptr) << e.name.toStdString();
  EXPECT_EQ(iface->role(), e.role) << e.name.toStdString();
  EXPECT_EQ(iface->text(QAccessible::Name), e.name);
}
}  // namespace

TEST(Accessibility, EveryControlAPupilUsesHasANameAndRole) {
  const Expectation all[] = {
      {Form1->Label3D1, QAccessible::StaticText, QStringLiteral("Математика")},
      {Form1->Panel1, QAccessible::StaticText, QStringLiteral("Решение уравнений")},
      {Form1->Button1, QAccessible::Button, QStringLiteral("Выход")},
      {Form1->Button2, QAccessible::Button, QStringLiteral("Начать")},
      {Form1->Image1, QAccessible::Graphic, Form1->Image1->accessibleName()},
      {Form2->rdlEllipseButton1, QAccessible::Button, QStringLiteral("ok")},
      {Form2->rdlEllipseButton2, QAccessible::Button, QStringLiteral("ok")},
      {Form2->rdlEllipseButton4, QAccessible::Button, QStringLiteral("A")},
      {Form2->rdlEllipseButton5, QAccessible::Button, QStringLiteral("B")},
      {Form2->Panel1, QAccessible::StaticText, Form2->Panel1->Caption()},
      {Form2->Label4, QAccessible::StaticText, QStringLiteral("Всего 40 примеров")},
      {Form2->Edit1, QAccessible::EditableText, QStringLiteral("Ответ")},
      {Form2->Button1, QAccessible::Button, QStringLiteral("Выход")},
      {U_Res->Label1, QAccessible::StaticText, U_Res->Label1->Caption()},
      {U_Res->Button1, QAccessible::Button, QStringLiteral("Закрыть")},
      {U_Res->Button2, QAccessible::Button, QStringLiteral("Дневник")},
  };
  for (const Expectation& e : all) Check(e);
  EXPECT_FALSE(Form1->Image1->accessibleName().isEmpty());
}

TEST(Accessibility, CaptionChangesAreReadAndRoundButtonsPress) {
  TForm form;
  TPanel panel(&form);
  panel.SetCaption(QStringLiteral("42 : x =6"));
  QAccessibleInterface* panelIface = QAccessible::queryAccessibleInterface(&panel);
  EXPECT_EQ(panelIface->text(QAccessible::Name), QStringLiteral("42 : x =6"));
  // The interface is kept; the next example's text is what it reads.
  panel.SetCaption(QStringLiteral(" x  - 23 = 17"));
  EXPECT_EQ(panelIface->text(QAccessible::Name), QStringLiteral(" x  - 23 = 17"));
  // A name set on the control wins over the caption.
  panel.SetAccessibleName(QStringLiteral("Пример"));
  EXPECT_EQ(panelIface->text(QAccessible::Name), QStringLiteral("Пример"));
  TLabel label(&form);
  QAccessibleInterface* labelIface = QAccessible::queryAccessibleInterface(&label);
  EXPECT_EQ(labelIface->text(QAccessible::Name), QString());
  label.SetCaption(QStringLiteral("Ваш балл 40"));
  EXPECT_EQ(labelIface->text(QAccessible::Name), QStringLiteral("Ваш балл 40"));
  TrdlEllipseButton button(&form);
  button.SetCaption(QStringLiteral("ok"));
  int clicks = 0;
  button.OnClick = [&](TObject*) { ++clicks; };
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
  ASSERT_NE(iface, nullptr);
  QAccessibleActionInterface* actions = iface->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // The press returns at once and the click follows from the event loop, so
  // a click that opens a modal window does not hold the caller.
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks, 0);
  QApplication::processEvents();
  EXPECT_EQ(clicks, 1);
}

// A control wholly covered by a sibling above it is not reported as showing
// (the ok buttons under A and B at the level choice), while it stays visible.
TEST(Accessibility, CoveredControlsAreNotShowingAndWindowsHaveRoles) {
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Form1)->role(), QAccessible::Window);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Form2)->role(), QAccessible::Dialog);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(U_Res)->role(), QAccessible::Dialog);
  Form2->rdlEllipseButton1->Show();
  Form2->rdlEllipseButton4->Show();
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(Form2->rdlEllipseButton1)->state().offscreen);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(Form2->rdlEllipseButton4)->state().offscreen);
  Form2->rdlEllipseButton4->Hide();
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(Form2->rdlEllipseButton1)->state().offscreen);
  Form2->rdlEllipseButton4->Show();
}

// A screen reader hears the answer box by its name: the example on the screen
// and whichever counts show beside it, "Ответ" when no example shows. The
// panel is the box's label.
TEST(Accessibility, AnswerBoxIsNamedByTheExampleOnTheScreen) {
  Form2->Score = 0;
  Form2->ExampleCount = 0;
  const auto name = [] { return Form2->Edit1->accessibleName(); };
  const auto example = [] { return Form2->Panel1->Caption(); };
  EXPECT_EQ(name(), QStringLiteral("Ответ"));
  Form2->rdlEllipseButton4Click(nullptr);
  EXPECT_EQ(name(), QStringLiteral("Ответ"));

  Form2->PressOk(quiz::Level::A);
  EXPECT_EQ(name(), example() + QStringLiteral(". Всего примеров 1. Решили правильно 0"));
  Form2->Edit1->SetText(QString::number(Form2->ExpectedAnswer));
  Form2->PressOk(quiz::Level::A);
  EXPECT_EQ(name(), example() + QStringLiteral(". Всего примеров 2. Решили правильно 1"));
  // A press that fails has cleared the counts: the example alone.
  Form2->Edit1->SetText(QStringLiteral("99999999999"));
  EXPECT_ANY_THROW(Form2->PressOk(quiz::Level::A));
  EXPECT_EQ(name(), example());
  for (int i = Form2->ExampleCount; i <= quiz::ExamplesPerRun; ++i) {
    Form2->Edit1->SetText(QStringLiteral("0"));
    Form2->PressOk(quiz::Level::A);
  }
  EXPECT_EQ(Form2->ExampleCount, quiz::ExamplesPerRun + 1);
  EXPECT_EQ(name(), QStringLiteral("Ответ"));

  QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(Form2->Panel1);
  const auto labelled = panel->relations(QAccessible::Labelled);
  ASSERT_EQ(labelled.size(), 1);
  EXPECT_EQ(labelled[0].first->object(), Form2->Edit1);

  // The window's reset for the next run, as a run that is closed at once gives it.
  Form2->Score = 0;
  Form2->ExampleCount = 0;
  Later([] { Form2->Close(); });
  Form2->Start(nullptr);
  EXPECT_EQ(name(), QStringLiteral("Ответ"));
}

// The error box's message labels its row of buttons, so that a screen reader
// says it with the OK button that takes the focus, even when it has not
// presented the box's window. The label then reads '&' as a mnemonic: the
// message must still show and be read as it is, and grab no shortcut.
TEST(Accessibility, ErrorBoxMessageLabelsItsButtonsAndShowsAsItIs) {
  const QString texts[] = {
      QStringLiteral("I/O error 103."),
      QStringLiteral("'1&2' is not a valid integer value."),
      QStringLiteral("&&x & &"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    QString shown, mnemonic;
    QObject *labelFor = nullptr, *labelledBy = nullptr, *label = nullptr;
    Later([&] {
      QMessageBox* box = OpenErrorBox();
      ASSERT_NE(box, nullptr);
      auto* l = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      auto* buttons = box->findChild<QDialogButtonBox*>();
      if (l && buttons) {
        label = l;
        shown = QAccessible::queryAccessibleInterface(l)->text(QAccessible::Name);
        mnemonic = QKeySequence::mnemonic(l->text()).toString();
        const auto forRels = QAccessible::queryAccessibleInterface(l)->relations(QAccessible::Labelled);
        if (forRels.size() == 1) labelFor = forRels[0].first->object();
        const auto byRels = QAccessible::queryAccessibleInterface(buttons)->relations(QAccessible::Label);
        if (byRels.size() == 1) labelledBy = byRels[0].first->object();
        EXPECT_EQ(labelFor, buttons);
      }
      box->accept();
    });
    ShowErrorBox(QStringLiteral("Matnat"), text);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(shown, text);
    EXPECT_TRUE(mnemonic.isEmpty()) << mnemonic.toStdString();
    EXPECT_EQ(labelledBy, label);
  }
}
