#pragma once

// Appending one line to a text file so that it is never lost and never torn.
//
// The file is created when missing. The classic text-file rule for appending
// holds: a Ctrl+Z (26) within the last 128 bytes cuts the file there before
// the line is added. The line goes in with one write under an exclusive lock,
// so processes that append at the same time never interleave; a write that
// falls short is cut back, so the file holds the whole line or is left as it
// was; the data reaches the disk (and, for a new file, its folder entry too)
// before the call returns. No Qt here: the unit tests use it as it is.

#include <string>
#include <string_view>

// What an append ended with: 0 on success, 103 when the file could be neither
// opened nor created, otherwise the operating system's error code.
struct AppendResult {
  int Code = 0;
  bool Created = false;
  explicit operator bool() const { return Code == 0; }
};

AppendResult AppendToTextFile(const std::string& path, std::string_view bytes);

// The same, raising EInOutError ("I/O error N") on failure.
void AppendLine(const std::string& path, std::string_view bytes);

constexpr int kFileNotOpen = 103;
