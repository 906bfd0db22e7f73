// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "support.h"
#include "vcl/stdctrls.h"

namespace {

void Send(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text, bool repeat) {
  QKeyEvent e(type, key, mods, text, repeat);
  QApplication::sendEvent(w, &e);
}

}  // namespace

// A key held down comes as its press, then pairs of release and press marked
// as repeats, then its release: Enter, the keypad's Enter and Space each
// click the button once for it, as a single press does.
TEST(PushButton, HeldKeyClicksOnce) {
  const struct {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
  } keys[] = {
      {"Enter", Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r")},
      {"Space", Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")},
  };
  TForm form;
  TButton button(&form);
  int clicks = 0;
  button.OnClick = [&](TObject*) { ++clicks; };
  form.Show();
  button.SetFocus();
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    clicks = 0;
    Send(&button, QEvent::KeyPress, k.key, k.mods, k.text, false);
    for (int i = 0; i < 5; ++i) {
      Send(&button, QEvent::KeyRelease, k.key, k.mods, k.text, true);
      Send(&button, QEvent::KeyPress, k.key, k.mods, k.text, true);
    }
    Send(&button, QEvent::KeyRelease, k.key, k.mods, k.text, false);
    EXPECT_EQ(clicks, 1);
  }
  form.Hide();
}
