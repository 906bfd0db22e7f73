// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The standard dialogs: the error box and the input box.

#include <QString>

#include <functional>

// A modal box with an error icon, the text and a single OK button.
void ShowErrorBox(const QString& title, const QString& text);

// Which characters a text box may hold.
using TCharPredicate = std::function<bool(char16_t)>;

// A small modal dialog centred on the screen: title, prompt, a one-line box
// holding `defaultText` selected (at most 255 characters), "OK" (the default
// button) and "Cancel" (also Escape). The edited text on OK, else the default.
//
// The box holds one line: line breaks and other control characters, which
// only pasting can bring, become spaces. Where `accepts` is given, every
// other character that it refuses is dropped from what is typed or pasted and
// the rest is kept; the limit of 255 applies to what is left.
QString InputBox(const QString& title, const QString& prompt, const QString& defaultText,
                 const TCharPredicate& accepts = {});
