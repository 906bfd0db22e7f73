// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a file holds after one line is appended to it: the Ctrl+Z rule and the
// line break in front wherever what is kept does not end with a line feed (a
// fragment that a crash left, a hand-edited file). Both platforms' appends are
// tested with these.

#include <string>
#include <vector>

struct AppendCase {
  std::string before;
  std::string after;
};

inline std::vector<AppendCase> CtrlZAndFragmentCases(const std::string& line) {
  const std::string a200(200, 'a');
  return {
      // At the very end.
      {"old line\r\n\x1A", "old line\r\n" + line},
      // With bytes after it, all within the last 128: the first one in the block wins.
      {"old\r\n\x1A" "tail\x1A" "more", "old\r\n" + line},
      // 127 bytes back is still within the block; what it leaves has no line end.
      {a200 + "\x1A" + std::string(126, 'b'), a200 + "\r\n" + line},
      // 128 bytes back is not: nothing is cut.
      {a200 + "\x1A" + std::string(128, 'b'), a200 + "\x1A" + std::string(128, 'b') + "\r\n" + line},
      // The Ctrl+Z right at the start of the block, after a line end and after none.
      {a200 + "\n\x1A" + std::string(127, 'b'), a200 + "\n" + line},
      {a200 + "\x1A" + std::string(127, 'b'), a200 + "\r\n" + line},
      // A file smaller than the block, cut to nothing.
      {"\x1A", line},
      // Empty, ended, ended by LF alone, not ended, ended by CR alone (a kill
      // between a line's CR and its LF: the LF alone ends it), by CR before a
      // Ctrl+Z.
      {"", line},
      {"line\r\n", "line\r\n" + line},
      {"line\n", "line\n" + line},
      {"21.12.2004; 09:0", "21.12.2004; 09:0\r\n" + line},
      {"line\r", "line\r\n" + line},
      {"line\r\x1A" "tail", "line\r\n" + line},
  };
}
