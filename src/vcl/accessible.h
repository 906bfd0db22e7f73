// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Accessibility for the layer's own painted controls, so that a screen reader
// reads the quiz: labels and panels are static text named by their caption,
// and the custom controls (the round buttons) are push buttons named by
// theirs, with a press action that clicks them. Standard Qt controls (push
// button, line edit) bring their own.

void InstallAccessibility();
