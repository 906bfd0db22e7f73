// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a file that another program appends to, without ever waiting for
// it or standing in its way: opened for reading only, without blocking (a
// FIFO or a device opens at once and is then seen for what it is), shared
// for reading, writing, renaming and deleting on Windows, never locked.
// What the file is comes from the open handle, so the answer is about the
// file that was opened, not whatever stands at the path a moment later.
// Errors are errno values on both platforms (ENOENT, EACCES, ELOOP, EISDIR,
// ENOSPC, EIO ...); Windows' own codes are mapped onto them.

#include <cstddef>
#include <cstdint>
#include <string>

struct FileInfo {
  enum class Kind { Regular, Directory, Other };
  Kind Type = Kind::Other;
  // Device and file number: what tells two paths to one file apart.
  std::uint64_t Device = 0;
  std::uint64_t Node = 0;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;  // since 1970-01-01 UTC
  // The last change of the file's content or its attributes (ctime, or
  // Windows' change time): what a rewrite that puts the old modification
  // time back still moves.
  std::int64_t ChangedNs = 0;
};

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // 0, or why it cannot be opened. `path`: the bytes of the name on POSIX,
  // UTF-8 on Windows.
  int Open(const std::string& path);
  bool IsOpen() const;
  void Close();

  // 0, or the error.
  int Info(FileInfo& out) const;
  // Up to `size` bytes from `offset` on, fewer only at the file's end: the
  // count read, or minus the error.
  std::int64_t ReadAt(std::int64_t offset, char* into, std::size_t size) const;

  // Whether the system holds pages of the file that were written but are
  // not yet written out: 1 if so, 0 if not, -1 if it cannot tell. A store
  // through a shared mapping into such a page may change the file without
  // moving its times (only the first store into a page after it was written
  // out does), so while the file has them, its times do not tell all.
  int UnwrittenPages() const;

 private:
#if defined(_WIN32)
  void* handle_ = reinterpret_cast<void*>(-1);
#else
  int fd_ = -1;
#endif
};

// What the file at a path is, links followed: 0, or the error.
int InfoOfPath(const std::string& path, FileInfo& out);

// Whether the file system that holds the file at a path may change a file
// without a change event or a time to show it: a network share or a file
// system in user space (whose changes made elsewhere send no event), or one
// held in memory (tmpfs, ramfs: its pages are never written out, so that
// after the first store through a shared mapping no store moves the file's
// times). Also where this cannot be told (Windows, where a
// mapped view's writes may move no time until the view is flushed).
bool ChangesMayGoUntold(const std::string& path);

// How long after a page of a file is written the system writes it out at
// the latest, unless pressed (Linux: dirty_expire_centisecs and
// dirty_writeback_centisecs), in milliseconds.
int LongestUnwrittenMs();
