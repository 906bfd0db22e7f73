// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Start-up: the three windows of the program, created once, in this order:
// the title window Form1 (the main window), the result window U_Res and the
// quiz window Form2.

class TApplication;

void CreateWindows(TApplication& app);

// When no display can be reached on Linux, the message that says so; empty
// otherwise, and always on other systems.
const char* MissingDisplayMessage();
