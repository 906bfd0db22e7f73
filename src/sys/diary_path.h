// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the diary lives: "c:\matnat.txt" on Windows; elsewhere matnat.txt in
// the user's home folder (HOME, else the password database). UTF-8.

#include <string>

std::string DefaultDiaryPath();
