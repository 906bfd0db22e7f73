// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the parts of the diary append share: textfile.cpp (the bound of a
// press and the error a failed one raises) and the append of each system,
// textfile_posix.cpp and textfile_windows.cpp.

#include <chrono>
#include <string>
#include <string_view>

#include "sys/textfile.h"

namespace textfile_parts {

constexpr long long kBlock = kEndMarkWindow;  // the Ctrl+Z rule looks this far back
constexpr long long kTailRead = kBlock + 1;  // and one byte more: the one before a Ctrl+Z at its start
constexpr int kAttempts = 8;            // a file replaced under a waiting writer is opened anew
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// Where the line goes and what must come first, from the file's last bytes
// `tail` (its last min(size, 129) bytes).
struct Placement {
  long long At;       // the file's length once the Ctrl+Z rule has cut it
  const char* Break;  // what ends the text kept: "" where a line feed already does
};

Placement Place(std::string_view tail, long long size);

using Clock = std::chrono::steady_clock;

// Appends as AppendToTextFile does, the process's other appends kept out,
// giving up on the file's locks at `deadline`: each system's own.
AppendResult AppendAlone(const std::string& path, std::string_view line, Clock::time_point deadline);

}  // namespace textfile_parts
