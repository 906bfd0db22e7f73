// SPDX-License-Identifier: GPL-3.0-or-later
#include "sys/file_read.h"

#include <algorithm>
#include <cerrno>

#if defined(_WIN32)
#include <windows.h>

#include "sys/sysutils.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

#if defined(__linux__)
#include <sys/syscall.h>
#include <sys/vfs.h>
// cachestat(2), Linux 6.5 on, where the C library does not name it yet.
#if !defined(SYS_cachestat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_cachestat 451
#endif
#endif

#if defined(_WIN32)

namespace {

// Folds Windows error codes into errno values so callers compare one set on both platforms. A code
// not listed becomes EIO, so the result is never 0 and a failure cannot pass for success; ReadAt
// also relies on this when it negates the value.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_DIRECTORY:
      return EISDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// wchar_t holds 16 bits on Windows, so the UTF-16 units copy across one for one, surrogate pairs
// included.
std::wstring Wide(const std::string& utf8) {
  const std::u16string u = FromUtf8(utf8);
  return std::wstring(u.begin(), u.end());
}

// 100-nanosecond ticks from 1601 to 1970.
constexpr std::int64_t kEpochTicks = 116444736000000000LL;

// Checks the handle's type first, because the calls below describe files on disk. A pipe or
// console counts as a success of kind Other, with the remaining fields reset so that nothing stale
// stays in `out`.
int InfoOf(HANDLE h, FileInfo& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    out = FileInfo{};
    out.Type = FileInfo::Kind::Other;
    return 0;
  }
  if (!GetFileInformationByHandle(h, &info)) return ErrnoOf(GetLastError());
  out.Type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileInfo::Kind::Directory : FileInfo::Kind::Regular;
  out.Device = info.dwVolumeSerialNumber;
  // Joins two 32-bit halves; the high one must be widened before the shift. High 1 and low 2 give
  // 4294967298.
  out.Node = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.Size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  const std::int64_t ticks =
      std::int64_t((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
  // Moves the epoch from 1601 to 1970, then turns ticks into nanoseconds: 116444736010000000 ticks
  // are 10000000 past the epoch, or 1000000000 ns, one second.
  out.ModifiedNs = (ticks - kEpochTicks) * 100;
  FILE_BASIC_INFO basic{};
  // If the change time cannot be had, the modification time stands in, and ChangedNs then shows
  // nothing that ModifiedNs does not.
  out.ChangedNs = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
                      ? (basic.ChangeTime.QuadPart - kEpochTicks) * 100
                      : out.ModifiedNs;
  return 0;
}

HANDLE OpenShared(const std::string& path) {
  // Shared every way, so that the drill's append, a rename or a delete never
  // fails because the viewer reads; backup semantics open a folder too, which
  // is then told apart by its attributes.
  return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() { Close(); }

int ReadOnlyFile::Open(const std::string& path) {
  // Lets go of an earlier file first, so a failed open leaves the object closed, not still on the
  // old file.
  Close();
  const HANDLE h = OpenShared(path);
  if (h == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
  handle_ = h;
  return 0;
}

bool ReadOnlyFile::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

void ReadOnlyFile::Close() {
  if (IsOpen()) CloseHandle(handle_);
  // The reset makes a second Close harmless, as when the destructor follows an explicit one.
  handle_ = INVALID_HANDLE_VALUE;
}

int ReadOnlyFile::Info(FileInfo& out) const { return InfoOf(handle_, out); }

// Loops until the buffer is full or the file ends, since one read may return less than asked. An
// error gives up the bytes already gathered and returns only the negated code.
std::int64_t ReadOnlyFile::ReadAt(std::int64_t offset, char* into, std::size_t size) const {
  std::size_t have = 0;
  while (have < size) {
    OVERLAPPED at{};
    const std::uint64_t from = std::uint64_t(offset) + have;
    // The position goes in as two 32-bit halves: offset 5368709120 (5 GiB) becomes OffsetHigh 1
    // and Offset 1073741824.
    at.Offset = DWORD(from & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(from >> 32);
    DWORD n = 0;
    // ReadFile takes a 32-bit count, so a larger request is cut into pieces of at most 1 GiB.
    const DWORD chunk = DWORD(std::min<std::size_t>(size - have, 1u << 30));
    if (!ReadFile(handle_, into + have, chunk, &n, &at)) {
      const DWORD code = GetLastError();
      // A read that starts at or past the end fails with this code when given a position; here it
      // only means there is no more, and what was read is returned.
      if (code == ERROR_HANDLE_EOF) break;
      return -ErrnoOf(code);
    }
    if (n == 0) break;
    have += n;
  }
  return std::int64_t(have);
}

int InfoOfPath(const std::string& path, FileInfo& out) {
  const HANDLE h = OpenShared(path);
  if (h == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
  // The error code is taken before CloseHandle runs, which could otherwise replace the last error.
  const int code = InfoOf(h, out);
  CloseHandle(h);
  return code;
}

int ReadOnlyFile::UnwrittenPages() const { return -1; }

bool ChangesMayGoUntold(const std::string&) { return true; }

int LongestUnwrittenMs() { return 35000; }

#else

namespace {

void Fill(const struct stat& st, FileInfo& out) {
  out.Type = S_ISREG(st.st_mode)   ? FileInfo::Kind::Regular
             : S_ISDIR(st.st_mode) ? FileInfo::Kind::Directory
                                   : FileInfo::Kind::Other;
  out.Device = std::uint64_t(st.st_dev);
  out.Node = std::uint64_t(st.st_ino);
  out.Size = std::int64_t(st.st_size);
#if defined(__APPLE__)
  // The seconds are widened to 64 bits before multiplying, so the product does not overflow a
  // narrower time type: 2 s and 5 ns give 2000000005.
  out.ModifiedNs = std::int64_t(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
  out.ChangedNs = std::int64_t(st.st_ctimespec.tv_sec) * 1000000000 + st.st_ctimespec.tv_nsec;
#else
  out.ModifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.ChangedNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() { Close(); }

int ReadOnlyFile::Open(const std::string& path) {
  Close();
  // Without O_NONBLOCK a FIFO would wait here for a writer, for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

bool ReadOnlyFile::IsOpen() const { return fd_ >= 0; }

void ReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int ReadOnlyFile::Info(FileInfo& out) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
  Fill(st, out);
  return 0;
}

std::int64_t ReadOnlyFile::ReadAt(std::int64_t offset, char* into, std::size_t size) const {
  std::size_t have = 0;
  while (have < size) {
    // pread takes its own offset and leaves the descriptor's position alone, so calls do not
    // depend on each other's order.
    const ssize_t n = ::pread(fd_, into + have, size - have, off_t(offset + std::int64_t(have)));
    if (n < 0) {
      // A signal arrived before any byte was read; `have` is unchanged, so the same range is asked
      // for again.
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    have += std::size_t(n);
  }
  return std::int64_t(have);
}

int InfoOfPath(const std::string& path, FileInfo& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  Fill(st, out);
  return 0;
}


int ReadOnlyFile::UnwrittenPages() const {
#if defined(SYS_cachestat)
  struct Range {
    std::uint64_t Offset, Length;  // 0, 0: the whole file
  } range{0, 0};
  struct Counts {
    std::uint64_t Cache, Dirty, Writeback, Evicted, RecentlyEvicted;
  } counts{};
  // A kernel without this call makes it fail, which is reported as "cannot tell", not as "no such
  // pages".
  if (::syscall(SYS_cachestat, fd_, &range, &counts, 0) != 0) return -1;
  // Pages on their way to the disk count as well as dirty ones, since neither are written out yet.
  return counts.Dirty + counts.Writeback > 0 ? 1 : 0;
#else
  return -1;
#endif
}

bool ChangesMayGoUntold(const std::string& path) {
#if defined(__linux__)
  struct statfs fs {};
  // When the file system cannot be identified, the answer is the cautious one.
  if (::statfs(path.c_str(), &fs) != 0) return true;
  // The type's field can be signed and of differing width; cast to 32 unsigned bits, values with
  // the top bit set, such as 0xFF534D42, still match.
  switch (std::uint32_t(fs.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x65735546u:  // FUSE
    case 0x01021997u:  // 9P
    case 0x5346414Fu:  // AFS
    case 0x6B414653u:  // kAFS
    case 0x00C36400u:  // Ceph
    case 0x73757245u:  // Coda
    case 0x564Cu:      // NCP
    case 0x01021994u:  // tmpfs
    case 0x858458F6u:  // ramfs
      return true;
    default:
      return false;
  }
#else
  (void)path;
  return true;
#endif
}

int LongestUnwrittenMs() {
#if defined(__linux__)
  // The fallback serves both when the file cannot be opened and when it holds no number.
  auto centiseconds = [](const char* path, long fallback) {
    long value = fallback;
    if (std::FILE* f = std::fopen(path, "r")) {
      if (std::fscanf(f, "%ld", &value) != 1) value = fallback;
      std::fclose(f);
    }
    return value;
  };
  // A page can reach its expiry age just after the periodic writer has run and then waits one more
  // interval, hence the sum.
  const long total = centiseconds("/proc/sys/vm/dirty_expire_centisecs", 3000) +
                     centiseconds("/proc/sys/vm/dirty_writeback_centisecs", 500);
  // Hundredths of a second times 10 are milliseconds: 3000 + 500 gives 35000. The cap of one day,
  // 86400000, keeps a huge setting within int.
  return int(std::clamp<long>(total * 10, 0, 24L * 3600 * 1000));
#else
  return 35000;
#endif
}

#endif
