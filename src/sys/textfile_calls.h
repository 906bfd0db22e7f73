// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system calls that appending to a text file makes, gathered in one
// place so that tests can make any one of them fail, fall short or raise a
// signal at a chosen moment, in the process itself and under the sanitizers.
// The program never changes them. Every call of the append's goes through
// here, the locks included.

#include <chrono>
#include <functional>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

struct TextFileCalls {
  std::function<int(const char* path, int flags, mode_t mode)> Open;
  // fcntl with F_OFD_SETLKW (waits in the kernel's queue) or F_OFD_SETLK.
  std::function<int(int fd, int command, struct flock* lock)> Lock;
  // fcntl with F_SETFL.
  std::function<int(int fd, int flags)> SetFlags;
  std::function<int(int fd, int operation)> Flock;
  std::function<int(int fd, struct statfs* fs)> Fstatfs;
  // The text of /proc/self/mountinfo, "" when it cannot be read.
  std::function<std::string()> MountInfo;
  std::function<int(int fd, struct stat* st)> Fstat;
  std::function<int(const char* path, struct stat* st)> Stat;
  std::function<ssize_t(int fd, void* data, size_t len, off_t offset)> Pread;
  std::function<ssize_t(int fd, const void* data, size_t len)> Write;
  std::function<off_t(int fd, off_t offset, int whence)> Seek;
  std::function<int(int fd)> Fdatasync;
  std::function<int(int fd)> Fsync;
  std::function<int(int fd, off_t length)> Ftruncate;
  std::function<int(int fd)> Close;
  std::function<int(const char* path)> Unlink;
};

// The operating system's own calls.
TextFileCalls RealTextFileCalls();
// The calls the append uses now.
TextFileCalls& AppendCalls();
#endif

// How long the append waits for the locks that other programs hold before it
// gives up with error 103.
std::chrono::milliseconds& AppendLockWait();
