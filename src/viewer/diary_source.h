// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One diary file as the viewer follows it. Each refresh reads only what was
// appended since the last one, from the end of the last whole line on; a file
// that got shorter, was replaced by another or was rewritten in place is read
// again from the start, so that whatever the file went through, once it
// settles the rows are those of a fresh read. The file is opened for reading
// only, without blocking, and never locked, so the program that appends to it
// never waits for the viewer; what is not a regular file (a FIFO, a device)
// is not read at all. The text ends where the append's end-mark rule
// (EndMarkCut) says, applied to the file's end.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quiz/diary_reader.h"
#include "sys/file_read.h"

namespace viewer {

// What tells two paths to one file apart: device and file number.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Node = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A path as the system takes it (the name's bytes on Linux, UTF-8 on
// Windows), and as the viewer shows it.
std::string NativePath(const QString& path);
QString DisplayPath(const std::string& native);

// The identity of the file at a path; nothing when it cannot be examined.
std::optional<FileIdentity> IdentityOf(const QString& path);
std::optional<FileIdentity> IdentityOfNative(const std::string& native);

// An operating system's error (an errno value) in Russian: the common ones
// by a table of our own, whatever the language of the system.
QString SystemErrorText(int code);

// The order in which this computer's regional format (LC_TIME on Linux)
// writes day and month; nothing when it writes neither first.
std::optional<quiz::DateOrder> LocaleDateOrder();

class DiarySource {
 public:
  enum class State { NotRead, Missing, Read, Failed };

  explicit DiarySource(QString path, std::optional<quiz::DateOrder> locale = LocaleDateOrder());
  // A path by its bytes, which need not be valid UTF-8.
  explicit DiarySource(std::string nativePath, std::optional<quiz::DateOrder> locale = LocaleDateOrder());

  const QString& Path() const { return path_; }
  const std::string& Native() const { return native_; }
  State Status() const { return state_; }
  // Why the last refresh failed, in Russian.
  const QString& Error() const { return error_; }
  std::optional<FileIdentity> Identity() const { return identity_; }

  // The file's whole lines (empty lines are none), and a last line without
  // its line break.
  const std::vector<quiz::DiaryEntry>& Entries() const { return entries_; }
  const std::optional<quiz::DiaryEntry>& Pending() const { return pending_; }
  // The pending line reads whole and stayed as it is while the file was
  // quiet (Settle): it counts as a complete line, though it has no line
  // break yet.
  bool PendingSettled() const { return pendingSettled_; }

  enum class Change { None, Appended, Reset };
  // Reads what changed since the last call. Appended: Entries() only grew
  // (and the pending line may have changed); Reset: read again from the start
  // (or the file is gone), so earlier entries may be gone.
  Change Refresh();

  // Once the file has been quiet for a while: a pending line that reads
  // whole settles. Whether that changed anything.
  bool Settle();

  // The bytes read so far, for comparing the whole file with them away from
  // the window's thread (they are never changed, only added to).
  struct Held {
    std::string Native;
    FileIdentity Identity;
    std::uint64_t Generation = 0;
    std::vector<std::shared_ptr<const std::string>> Chunks;  // from offset 0, in order
  };
  Held Snapshot() const;
  // Whether the file at the snapshot's path is still the file and holds the
  // same bytes where the snapshot has them. Runs on any thread.
  static bool StillHolds(const Held& held);
  // Forgets what was read, so that the next refresh reads from the start,
  // unless the source was read anew since the snapshot.
  void Invalidate(std::uint64_t generation);
  std::uint64_t Generation() const { return generation_; }

 private:
  void Clear();
  Change Fail(int code, bool hadAny);
  bool HeadAndTailAsRead(const ReadOnlyFile& file) const;
  Change ReadFrom(const ReadOnlyFile& file, const FileInfo& info, bool reset, bool hadAny);
  std::string HeldBytes(std::int64_t from, std::int64_t to) const;
  Change TakeText(std::string bytes, std::int64_t cut, bool reset, bool hadAny);
  void TakeLines(std::string_view whole);

  QString path_;
  std::string native_;
  std::optional<quiz::DateOrder> locale_;
  State state_ = State::NotRead;
  QString error_;
  std::optional<FileIdentity> identity_;
  std::vector<quiz::DiaryEntry> entries_;
  std::optional<quiz::DiaryEntry> pending_;
  bool pendingSettled_ = false;
  quiz::DateEvidence evidence_;
  std::vector<std::shared_ptr<const std::string>> chunks_;  // the whole lines' bytes
  std::string pendingBytes_;
  std::int64_t consumed_ = 0;  // bytes up to the end of the last whole line
  int lines_ = 0;              // line breaks up to there
  std::int64_t size_ = -1;
  std::int64_t modified_ns_ = -1;
  std::uint64_t generation_ = 0;
};

}  // namespace viewer
