// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One diary file as the viewer follows it. Each refresh reads only what was
// appended since the last one, from the end of the last whole line on; a file
// that got shorter, or was replaced by another, is read again from the start.
// The file is opened for reading only and never locked, so the program that
// appends to it never waits for the viewer.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "quiz/diary_reader.h"

namespace viewer {

// What tells two paths to one file apart: device and file number.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Node = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at a path; nothing when it cannot be examined.
std::optional<FileIdentity> IdentityOf(const QString& path);

class DiarySource {
 public:
  enum class State { NotRead, Missing, Read, Failed };

  explicit DiarySource(QString path);

  const QString& Path() const { return path_; }
  State Status() const { return state_; }
  // Why the last refresh failed, in Russian.
  const QString& Error() const { return error_; }
  std::optional<FileIdentity> Identity() const { return identity_; }

  // The file's whole lines, and a last line without its line break.
  const std::vector<quiz::DiaryEntry>& Entries() const { return entries_; }
  const std::optional<quiz::DiaryEntry>& Pending() const { return pending_; }

  enum class Change { None, Appended, Reset };
  // Reads what changed since the last call. Appended: Entries() only grew
  // (and the pending line may have changed); Reset: read again from the start
  // (or the file is gone), so earlier entries may be gone.
  Change Refresh();

 private:
  void Clear();

  QString path_;
  State state_ = State::NotRead;
  QString error_;
  std::optional<FileIdentity> identity_;
  std::vector<quiz::DiaryEntry> entries_;
  std::optional<quiz::DiaryEntry> pending_;
  std::int64_t consumed_ = 0;  // bytes up to the end of the last whole line
  std::int64_t size_ = -1;
  std::int64_t modified_ns_ = -1;
};

}  // namespace viewer
