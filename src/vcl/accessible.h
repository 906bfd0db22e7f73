// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Accessibility for the layer's own painted controls, so that a screen reader
// reads the quiz: labels and panels are static text named by their caption,
// and the custom controls (the round buttons) are push buttons named by
// theirs, with a press action that clicks them. Standard Qt controls (push
// button, line edit) bring their own.
//
// A control that a later sibling covers whole is not showing. Qt tells a
// screen reader only when a control itself is shown or hidden, so every
// change of what covers what is followed by the showing changes that bring
// a reader's cached states to what it would read now.

#include <QString>

class QWidget;

// Also takes over, on X, handing the keys to a screen reader ahead of the
// program (waiting longer for its answer than Qt does), and gives it the
// releases of keys that Qt drops because a modal window has opened over the
// window that has them.
void InstallAccessibility();

// Has a screen reader speak the text once, as a notification that belongs to
// no window (so none of a window's context is read before it); nothing shows
// on the screen. When `window` is given and is not the active window yet (it
// is opening, or a dialog over it is just closing), the text waits until it
// is, so that the reader's own announcement of the window does not cut it
// off. Nothing happens while no screen reader is listening.
void Announce(const QString& text, QWidget* window = nullptr);

// `label` is read as the label of `target`: a screen reader then leaves it
// out when it reads the window's loose texts.
void SetLabelFor(QWidget* label, QWidget* target);
