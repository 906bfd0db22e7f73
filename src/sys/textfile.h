// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Appending one line to a text file so that it is never lost, torn or doubled.
//
// The file is created when missing. The classic text-file rule for appending
// holds: a Ctrl+Z (26) within the last 128 bytes cuts the file there before
// the line is added. A line never continues a fragment that a crash left: when
// the file does not end with a line feed, the line goes in after CR LF (after
// the LF alone where the file ends with a CR: a kill between a line's CR and
// its LF).
//
// The line goes in with one appending write under exclusive locks (fcntl's,
// and flock's where the two are apart), then reaches the disk (for a new file
// its folder entry too) before the call returns. When any step fails, the
// file goes back to what it held, and a new file goes away again; where that
// cannot be done (bytes that another program appended after ours are never
// cut, and putting back may fail too) the result says what may be left. The
// whole append, the wait for another thread's append, for the file's opening
// and for its locks included, takes about two seconds at most. Signals that
// would end the process and arrive while the file is being changed take
// effect once it is whole again (or as it was).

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

// What a failed append may have left in the file when it could not be put
// back as it was.
enum class AppendLeft {
  Nothing,        // the file holds its old bytes (a new file is gone)
  Line,           // the whole line may be in the file
  PartOfLine,     // a part of the line may be in the file
  CutAtEndMark,   // the line is not in, but the text after the Ctrl+Z is gone
  EmptyDiary,     // the file that this press created is left, empty
};

// What an append ended with: 0 on success, 103 when the file could be neither
// opened nor created or another program held its lock, otherwise the
// operating system's error code.
struct AppendResult {
  int Code = 0;
  bool Created = false;
  AppendLeft Left = AppendLeft::Nothing;
  explicit operator bool() const { return Code == 0; }
};

AppendResult AppendToTextFile(const std::string& path, std::string_view line);

// The same, raising EInOutError on failure: "I/O error N", or with what may
// be left, "I/O error N; the line may be in the file", "...; a part of the
// line may be in the file", "...; the file was cut at its end mark",
// "...; an empty diary was left".
void AppendLine(const std::string& path, std::string_view line);
