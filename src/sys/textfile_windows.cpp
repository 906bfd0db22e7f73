// SPDX-License-Identifier: GPL-3.0-or-later
// The diary append on Windows: LockFileEx on the whole file, the Ctrl+Z rule
// and the undo through the file's handle.
#include "sys/textfile.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/sysutils.h"
#include "sys/textfile_calls.h"
#include "sys/textfile_parts.h"

using namespace textfile_parts;

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string u = FromUtf8(utf8);
  return std::wstring(u.begin(), u.end());
}

// The file is opened for overlapped I/O, so that the wait for its lock can
// end; each read and write waits for its own completion.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  OVERLAPPED whole{};
  bool locked = false;
  ~Handle() {
    OVERLAPPED all{};  // from offset 0, as the lock
    if (locked) UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &all);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (whole.hEvent) CloseHandle(whole.hEvent);
  }
};

// Waits for an overlapped read or write that returned `ok`.
bool Completed(HANDLE h, BOOL ok, OVERLAPPED* io, DWORD* n) {
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  return GetOverlappedResult(h, io, n, TRUE) != 0;
}

LONGLONG SizeOf(HANDLE h) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(h, &size) ? size.QuadPart : -1;
}

bool SetLength(HANDLE h, LONGLONG length) {
  FILE_END_OF_FILE_INFO eof{};
  eof.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof) != 0;
}

// Appends at the end of the file, wherever another writer left it.
bool WriteAtEnd(HANDLE h, const char* data, std::size_t len, std::size_t* written) {
  *written = 0;
  while (*written < len) {
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(len - *written, 1u << 30));
    if (!Completed(h, WriteFile(h, data + *written, chunk, nullptr, &atEnd), &atEnd, &n)) return false;
    if (n == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    *written += n;
  }
  return true;
}

bool DeletePending(HANDLE h) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

// Takes the lock of the whole file, waiting in the system's queue for
// AppendLockWait() at most; a lock granted as the wait ends is held. 0, or
// the error (103 when the wait ran out).
DWORD LockWithinTheWait(Handle* file, Clock::time_point deadline) {
  file->whole.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!file->whole.hEvent) return GetLastError();
  if (!LockFileEx(file->h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &file->whole)) {
    if (GetLastError() != ERROR_IO_PENDING) return GetLastError();
    // Wine (8.0) answers a lock that must wait on an overlapped handle with
    // ERROR_IO_PENDING but queues nothing and leaves the OVERLAPPED as it
    // was; Windows marks it pending. There the lock is tried every 10 ms.
    if (file->whole.Internal != STATUS_PENDING) {
      while (!LockFileEx(file->h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                         &file->whole)) {
        const DWORD e = GetLastError();
        if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) return e;
        if (std::chrono::steady_clock::now() >= deadline) return kFileNotOpen;
        std::this_thread::sleep_for(kLockRetry);
      }
    } else {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (WaitForSingleObject(file->whole.hEvent, static_cast<DWORD>(std::max<long long>(left.count(), 0))) !=
          WAIT_OBJECT_0)
        CancelIoEx(file->h, &file->whole);
      DWORD n = 0;
      if (!GetOverlappedResult(file->h, &file->whole, &n, TRUE))
        return GetLastError() == ERROR_OPERATION_ABORTED ? kFileNotOpen : GetLastError();
    }
  }
  file->locked = true;
  return 0;
}

enum class Opened { Yes, Again, No };

// Opens the file for one press. Only a file this press creates is opened with
// the right to delete it, so that an existing diary that another program
// holds open still opens. Again: the file went between the two tries.
Opened OpenForPress(const std::string& path, Handle* file, bool* created) {
  const std::wstring wpath = Wide(path);
  file->h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (file->h != INVALID_HANDLE_VALUE) {
    *created = true;
    return Opened::Yes;
  }
  if (GetLastError() != ERROR_FILE_EXISTS) return Opened::No;
  file->h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (file->h != INVALID_HANDLE_VALUE) return Opened::Yes;
  return GetLastError() == ERROR_FILE_NOT_FOUND ? Opened::Again : Opened::No;
}

// The file's last min(size, kTailRead) bytes; false with the error in
// GetLastError().
bool ReadTail(HANDLE h, LONGLONG size, std::string* tail) {
  tail->assign(static_cast<std::size_t>(std::min<LONGLONG>(kTailRead, size)), '\0');
  if (tail->empty()) return true;
  OVERLAPPED at{};
  const LONGLONG from = size - static_cast<LONGLONG>(tail->size());
  at.Offset = static_cast<DWORD>(from);
  at.OffsetHigh = static_cast<DWORD>(from >> 32);
  DWORD got = 0;
  if (!Completed(h, ReadFile(h, tail->data(), static_cast<DWORD>(tail->size()), nullptr, &at), &at, &got))
    return false;
  tail->resize(got);
  return true;
}

// What one press puts where, under the lock.
struct Press {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool created = false;
  Placement place{};
  std::string cut;    // the bytes from the Ctrl+Z on, which the press cuts
  std::string bytes;  // what it writes: CR LF where needed, then the line
};

// Puts the file back as it was before the press (our bytes go, the cut tail
// returns, a file this press created is deleted), or says what may be left
// where that cannot be done.
AppendLeft Undo(const Press& p, std::size_t written) {
  const AppendLeft ours = written == 0                ? AppendLeft::Nothing
                          : written == p.bytes.size() ? AppendLeft::Line
                                                      : AppendLeft::PartOfLine;
  if (SizeOf(p.h) != p.place.At + static_cast<LONGLONG>(written))
    return written > 0 ? ours : p.cut.empty() ? AppendLeft::Nothing : AppendLeft::CutAtEndMark;
  if (written > 0 && !SetLength(p.h, p.place.At)) return ours;
  std::size_t put = 0;
  if (!p.cut.empty() && !WriteAtEnd(p.h, p.cut.data(), p.cut.size(), &put)) {
    if (put > 0) SetLength(p.h, p.place.At);
    return AppendLeft::CutAtEndMark;
  }
  if (!FlushFileBuffers(p.h) && !p.cut.empty()) return AppendLeft::CutAtEndMark;
  if (p.created && SizeOf(p.h) == 0) {
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(p.h, FileDispositionInfo, &gone, sizeof gone)) return AppendLeft::EmptyDiary;
  }
  return AppendLeft::Nothing;
}

AppendResult AppendOnce(const std::string& path, std::string_view line, Clock::time_point deadline, bool* again) {
  AppendResult result;
  Handle file;
  switch (OpenForPress(path, &file, &result.Created)) {
    case Opened::Yes: break;
    case Opened::Again: *again = true; return result;
    case Opened::No: return {kFileNotOpen, false, AppendLeft::Nothing};
  }
  // Another program holds the lock of a file that this press created: it
  // stays, for that program may be writing to it.
  if (const DWORD e = LockWithinTheWait(&file, deadline))
    return {static_cast<int>(e), result.Created,
            result.Created && SizeOf(file.h) == 0 ? AppendLeft::EmptyDiary : AppendLeft::Nothing};
  // A writer that created the file may have removed it again while this one
  // waited for the lock: then it starts over on the path as it is now.
  if (DeletePending(file.h)) {
    *again = true;
    return result;
  }

  auto fail = [&](DWORD code) {
    result.Code = static_cast<int>(code);
    return result;
  };
  const LONGLONG size = SizeOf(file.h);
  if (size < 0) return fail(GetLastError());
  std::string tail;
  if (!ReadTail(file.h, size, &tail)) return fail(GetLastError());
  Press press;
  press.h = file.h;
  press.created = result.Created;
  press.place = Place(tail, size);
  press.cut = tail.substr(tail.size() - static_cast<std::size_t>(size - press.place.At));
  press.bytes = press.place.Break;
  press.bytes.append(line);

  // Windows' locks are mandatory: while this one is held nobody else can
  // write, so the file is still as it was read.
  if (press.place.At < size && !SetLength(file.h, press.place.At)) return fail(GetLastError());
  std::size_t written = 0;
  if (!WriteAtEnd(file.h, press.bytes.data(), press.bytes.size(), &written) || !FlushFileBuffers(file.h)) {
    const DWORD e = GetLastError();
    result.Left = Undo(press, written);
    return fail(e);
  }
  return result;
}

}  // namespace

AppendResult textfile_parts::AppendAlone(const std::string& path, std::string_view line, Clock::time_point deadline) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool again = false;
    const AppendResult r = AppendOnce(path, line, deadline, &again);
    if (!again) return r;
  }
  return {kFileNotOpen, false, AppendLeft::Nothing};
}
