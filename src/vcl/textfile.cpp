/*
 * Appends bytes to a file under an exclusive lock, with one implementation for Windows and one for
 * POSIX systems. Both take the same path: open or create, lock, read the size and the tail, find
 * the place to write, write, cut off what is left behind it, and flush to disk. The size and tail
 * must be read after the lock is held, or another writer could change them in between. The saved
 * tail also serves to undo a failed write. AppendLine turns a failure code into an exception.
 */
#include "vcl/textfile.h"

#include "vcl/sysutils.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr char kCtrlZ = 26;
constexpr long long kTailSize = 128;

// Where the new line goes: the first Ctrl+Z within the last 128 bytes, else the end.
long long AppendPosition(const char* tail, long long tailLen, long long size) {
  if (tailLen <= 0) return size;  // an empty file: nothing to look through
  const void* hit = std::memchr(tail, kCtrlZ, static_cast<std::size_t>(tailLen));
  if (!hit) return size;
  // The tail's start in the file plus the hit's place in it: for a size of 200 and a tail of 128,
  // a hit at index 100 gives 172.
  return size - tailLen + (static_cast<const char*>(hit) - tail);
}

}  // namespace

#if defined(_WIN32)

AppendResult AppendToTextFile(const std::string& path, std::string_view bytes) {
  AppendResult result;
  // With a length of -1 the count includes the terminating zero. It is 0 when the conversion
  // fails, hence the minimum of one character below.
  const int wlen = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wpath(static_cast<std::size_t>(std::max(wlen, 1)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wpath.data(), wlen);
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {kFileNotOpen, false};
  // OPEN_ALWAYS succeeds either way and tells an existing file only through the last error, so
  // this must be read before any other call.
  result.Created = GetLastError() != ERROR_ALREADY_EXISTS;
  OVERLAPPED whole{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    result.Code = static_cast<int>(GetLastError());
    CloseHandle(h);
    return result;
  }
  // Takes the code as an argument so that it is read before the unlocking and closing here can
  // replace the last error.
  auto fail = [&](DWORD code) {
    result.Code = static_cast<int>(code);
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(h);
    return result;
  };
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return fail(GetLastError());
  const long long tailLen = std::min<long long>(kTailSize, size.QuadPart);
  std::vector<char> tail(static_cast<std::size_t>(tailLen));
  LARGE_INTEGER at{};
  at.QuadPart = size.QuadPart - tailLen;
  DWORD got = 0;
  if (tailLen > 0 && (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) ||
                      !ReadFile(h, tail.data(), static_cast<DWORD>(tailLen), &got, nullptr)))
    return fail(GetLastError());
  const long long pos = AppendPosition(tail.data(), static_cast<long long>(got), size.QuadPart);
  at.QuadPart = pos;
  DWORD written = 0;
  const BOOL ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
                  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  if (!ok || written != bytes.size()) {
    // A write that succeeds but falls short sets no error of its own, so it is reported as a full
    // disk.
    const DWORD code = ok ? ERROR_DISK_FULL : GetLastError();
    // Put back what the short write covered and the old length.
    at.QuadPart = size.QuadPart - tailLen;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    WriteFile(h, tail.data(), got, &written, nullptr);
    at.QuadPart = size.QuadPart;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    return fail(code);
  }
  // Needed when a Ctrl+Z was found: with a size of 200, writing 10 bytes at 172 ends at 182, and
  // the 18 old bytes behind them are cut off. The file pointer already stands at the new end.
  if (pos + static_cast<long long>(bytes.size()) < size.QuadPart && !SetEndOfFile(h)) return fail(GetLastError());
  if (!FlushFileBuffers(h)) return fail(GetLastError());
  UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  if (!CloseHandle(h)) result.Code = static_cast<int>(GetLastError());
  return result;
}

#else

namespace {

// Goes on after a partial write or an interrupting signal until all bytes are out. On failure some
// of them may already be in the file; the caller undoes that.
bool WriteAll(int fd, const char* data, std::size_t len, long long offset, int* error) {
  while (len > 0) {
    const ssize_t n = pwrite(fd, data, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    // No progress is treated as a full disk, otherwise the loop could run forever.
    if (n == 0) {
      *error = ENOSPC;
      return false;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool ReadAll(int fd, char* data, std::size_t len, long long offset, int* error) {
  while (len > 0) {
    const ssize_t n = pread(fd, data, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) break;
    data += n;
    len -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  // dirname may modify its argument, so it gets a writable, zero-terminated copy.
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  const int dir = open(dirname(copy.data()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the line itself is already synced by now, so a failure here is not reported.
  if (dir < 0) return;
  fsync(dir);
  close(dir);
}

}  // namespace

AppendResult AppendToTextFile(const std::string& path, std::string_view bytes) {
  AppendResult result;
  // O_EXCL makes creation certain: success means that this call made the file. Only when it
  // already exists is it opened again without creating.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    result.Created = true;
  } else if (errno == EEXIST) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) return {kFileNotOpen, false};

  struct stat st {};
  auto fail = [&](int code) {
    result.Code = code;
    close(fd);  // also releases the lock
    return result;
  };

  // One writer at a time, across processes and, where the file system
  // supports it, across machines sharing the folder.
  struct flock lock {};
  // The zeroed start and length cover the whole file, including whatever is appended later.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Waits for the current holder to finish; a signal only restarts the wait.
  while (fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) return fail(errno);
  }

  if (fstat(fd, &st) != 0) return fail(errno);
  const long long size = st.st_size;
  const long long tailLen = std::min(kTailSize, size);
  std::vector<char> tail(static_cast<std::size_t>(tailLen));
  int error = 0;
  if (tailLen > 0 && !ReadAll(fd, tail.data(), tail.size(), size - tailLen, &error)) return fail(error);
  const long long pos = AppendPosition(tail.data(), tailLen, size);

  if (!WriteAll(fd, bytes.data(), bytes.size(), pos, &error)) {
    // Nothing of a torn line may stay: put back the tail it covered and the old length.
    int ignored = 0;
    // When the line went to the very end no old bytes were covered, and restoring the length is
    // enough.
    if (pos < size) WriteAll(fd, tail.data(), tail.size(), size - tailLen, &ignored);
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) fdatasync(fd);
    return fail(error);
  }
  const long long end = pos + static_cast<long long>(bytes.size());
  if (end < size && ftruncate(fd, static_cast<off_t>(end)) != 0) return fail(errno);
  if (fdatasync(fd) != 0) return fail(errno);
  if (result.Created) SyncFolderOf(path);
  // Closing comes last because it also releases the lock, so the next writer finds the line
  // already synced.
  if (close(fd) != 0) result.Code = errno;
  return result;
}

#endif

void AppendLine(const std::string& path, std::string_view bytes) {
  const AppendResult r = AppendToTextFile(path, bytes);
  if (!r) throw EInOutError(r.Code);
}
