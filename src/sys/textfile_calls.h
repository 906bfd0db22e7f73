// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system calls that appending to a text file makes, gathered in one
// place so that tests can make any one of them fail, fall short or raise a
// signal at a chosen moment, in the process itself and under the sanitizers.
// The program never changes them.

#include <chrono>
#include <functional>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

struct TextFileCalls {
  std::function<int(const char* path, int flags, mode_t mode)> Open;
  std::function<int(int fd, struct flock* lock)> TryLock;  // fcntl F_SETLK
  std::function<int(int fd, struct stat* st)> Fstat;
  std::function<int(const char* path, struct stat* st)> Stat;
  std::function<ssize_t(int fd, void* data, size_t len, off_t offset)> Pread;
  std::function<ssize_t(int fd, const void* data, size_t len)> Write;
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

// How long the append waits for a lock that another program holds before it
// gives up with error 103.
std::chrono::milliseconds& AppendLockWait();
