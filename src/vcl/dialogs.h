#pragma once

// The standard dialogs: the error box and the input box.

#include <QString>

// A modal box with an error icon, the text and a single OK button.
void ShowErrorBox(const QString& title, const QString& text);

enum class InputFilter {
  None,
  // Only characters that Windows-1251 holds; line breaks and other control
  // characters, which only pasting can bring, become spaces.
  Windows1251Line,
};

// A small modal dialog centred on the screen: title, prompt, a one-line box
// holding `defaultText` selected (at most 255 characters), "OK" (the default
// button) and "Cancel" (also Escape). The edited text on OK, else the default.
QString InputBox(const QString& title, const QString& prompt, const QString& defaultText,
                 InputFilter filter = InputFilter::None);
