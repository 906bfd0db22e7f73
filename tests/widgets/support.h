// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for driving the real windows under the offscreen platform.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string_view>

#include "quiz/cp1251.h"
#include "vcl/forms.h"

// Texts in failure messages, as text rather than Qt's bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Diary bytes in failure messages: read as Windows-1251, as the diary is
// written, with line ends and other control bytes escaped.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '"';
  for (const char16_t c : quiz::DecodeCp1251(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
    if (c == u'\r') {
      *os << "\\r";
    } else if (c == u'\n') {
      *os << "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
      *os << hex;
    } else {
      *os << QString(QChar(c)).toStdString();
    }
  }
  *os << '"';
}

class QWidget;
class TrdlEllipseButton;
class TButton;

void CreateProgramWindows(TApplication& app);

// Runs fn from the event loop that is running next: use it before a call that
// blocks in a modal window, so fn runs inside that window's loop.
void Later(std::function<void()> fn);

// The error box that is open now, or null.
class QMessageBox* OpenErrorBox();

// Clicks like a pupil: press and release of the left button at a point of the widget
// (its centre by default), far enough apart in time from the last click that no
// double-click is seen.
void ClickAt(QWidget* w, int x = -1, int y = -1);

// Sends key events with their text, as a keyboard does (Cyrillic included).
void TypeText(QWidget* w, const QString& text);
void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {});

// Renders a widget (with its children) into an image at its device pixel ratio.
QImage Render(QWidget* w);

// A day clock that moves on by one millisecond per example, so runs vary
// but stay the same from one test run to the next.
void UseSteppingDayClock(int start);

// Runs fn once a modal window for which match() holds is open (checked every
// few milliseconds from whatever event loop runs).
void WhenModal(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> fn);
