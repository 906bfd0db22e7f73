// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Appending one line to a text file so that it is never lost, torn or doubled.
//
// The file is created when missing. The classic text-file rule for appending
// holds: a Ctrl+Z (26) within the last 128 bytes cuts the file there before
// the line is added. A line never continues a fragment that a crash left: when
// the file does not end with a line feed, the line goes in after CR LF.
//
// The line goes in with one appending write under an exclusive lock, then
// reaches the disk (for a new file its folder entry too) before the call
// returns. When any step fails, the file goes back to what it held, and a new
// file goes away again; only bytes that another program appended after ours
// are never cut, and then the line stays and the result says so. The lock is
// waited for about two seconds at most. Termination signals that arrive while
// the file is being changed take effect once it is whole again.

#include <string>
#include <string_view>

constexpr int kFileNotOpen = 103;

// The text-file rule for the end mark: a Ctrl+Z (26) within the last
// kEndMarkWindow bytes ends the text there, and the next append cuts the file
// at it. A Ctrl+Z further back is an ordinary byte of its line. `tail` holds
// the file's last bytes (at least its last min(size, kEndMarkWindow)), `size`
// is the file's length; the result is the length the text keeps: the offset
// of the first Ctrl+Z in the window, or `size` when there is none.
constexpr long long kEndMarkWindow = 128;
long long EndMarkCut(std::string_view tail, long long size);

// What an append ended with: 0 on success, 103 when the file could be neither
// opened nor created or another program held its lock, otherwise the
// operating system's error code.
struct AppendResult {
  int Code = 0;
  bool Created = false;
  // On failure: another program's bytes came after ours, so what was written
  // of the line stayed in the file.
  bool LineMayBeInFile = false;
  explicit operator bool() const { return Code == 0; }
};

AppendResult AppendToTextFile(const std::string& path, std::string_view line);

// The same, raising EInOutError ("I/O error N") on failure.
void AppendLine(const std::string& path, std::string_view line);

// Where the diary lives: "c:\matnat.txt" on Windows; elsewhere matnat.txt in
// the user's home folder (HOME, else the password database). UTF-8.
std::string DefaultDiaryPath();
