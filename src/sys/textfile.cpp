// SPDX-License-Identifier: GPL-3.0-or-later
#include "sys/textfile.h"

#include "sys/sysutils.h"
#include "sys/textfile_calls.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <libgen.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr char kCtrlZ = 26;
constexpr long long kBlock = kEndMarkWindow;  // the Ctrl+Z rule looks this far back
constexpr long long kTailRead = kBlock + 1;  // and one byte more: the one before a Ctrl+Z at its start
constexpr int kAttempts = 8;            // a file replaced under a waiting writer is opened anew
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// Where the line goes and what must come first, from the file's last bytes
// `tail` (its last min(size, 129) bytes).
struct Placement {
  long long At;      // the file's length once the Ctrl+Z rule has cut it
  bool NeedsBreak;   // what is kept does not end with a line feed
};

Placement Place(std::string_view tail, long long size) {
  Placement p{EndMarkCut(tail, size), false};
  if (p.At > 0) {
    const long long first = size - static_cast<long long>(tail.size());  // file offset of tail[0]
    p.NeedsBreak = tail[static_cast<std::size_t>(p.At - 1 - first)] != '\n';
  }
  return p;
}

}  // namespace

long long EndMarkCut(std::string_view tail, long long size) {
  const long long block = std::min({kBlock, static_cast<long long>(tail.size()), size});
  const char* blockStart = tail.data() + tail.size() - block;
  if (block > 0) {
    if (const void* hit = std::memchr(blockStart, kCtrlZ, static_cast<std::size_t>(block)))
      return size - block + (static_cast<const char*>(hit) - blockStart);
  }
  return size;
}

namespace {

// One append at a time in this process: the file lock is the process's, so
// two threads would both hold it.
std::mutex& AppendMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::chrono::milliseconds& AppendLockWait() {
  static std::chrono::milliseconds wait(2000);
  return wait;
}

#if defined(_WIN32)

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string u = FromUtf8(utf8);
  return std::wstring(u.begin(), u.end());
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  OVERLAPPED whole{};
  bool locked = false;
  ~Handle() {
    if (locked) UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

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
    if (!WriteFile(h, data + *written, chunk, &n, &atEnd)) return false;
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

AppendResult AppendOnce(const std::string& path, std::string_view line, bool* again) {
  AppendResult result;
  const std::wstring wpath = Wide(path);
  Handle file;
  // Only a file this press creates is opened with the right to delete it, so
  // that an existing diary that another program holds open still opens.
  file.h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.h != INVALID_HANDLE_VALUE) {
    result.Created = true;
  } else if (GetLastError() == ERROR_FILE_EXISTS) {
    file.h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
      *again = true;
      return result;
    }
  }
  if (file.h == INVALID_HANDLE_VALUE) return {kFileNotOpen, false, false};

  const auto deadline = std::chrono::steady_clock::now() + AppendLockWait();
  while (!LockFileEx(file.h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                     &file.whole)) {
    const DWORD e = GetLastError();
    if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) return {static_cast<int>(e), result.Created, false};
    if (std::chrono::steady_clock::now() >= deadline) return {kFileNotOpen, result.Created, false};
    std::this_thread::sleep_for(kLockRetry);
  }
  file.locked = true;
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
  std::string tail(static_cast<std::size_t>(std::min<LONGLONG>(kTailRead, size)), '\0');
  if (!tail.empty()) {
    OVERLAPPED at{};
    const LONGLONG from = size - static_cast<LONGLONG>(tail.size());
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    if (!ReadFile(file.h, tail.data(), static_cast<DWORD>(tail.size()), &got, &at)) return fail(GetLastError());
    tail.resize(got);
  }
  const Placement place = Place(tail, size);
  const std::string cut = tail.substr(tail.size() - static_cast<std::size_t>(size - place.At));
  std::string bytes = place.NeedsBreak ? "\r\n" : "";
  bytes.append(line);

  // Puts the file back as it was before this press: our bytes go, the cut
  // tail returns, and a file this press created is deleted.
  auto undo = [&](std::size_t written) {
    if (SizeOf(file.h) != place.At + static_cast<LONGLONG>(written)) {
      result.LineMayBeInFile = written > 0;
      return;
    }
    if (!SetLength(file.h, place.At)) return;
    std::size_t put = 0;
    if (!cut.empty()) WriteAtEnd(file.h, cut.data(), cut.size(), &put);
    FlushFileBuffers(file.h);
    if (result.Created && SizeOf(file.h) == 0) {
      FILE_DISPOSITION_INFO gone{};
      gone.DeleteFile = TRUE;
      SetFileInformationByHandle(file.h, FileDispositionInfo, &gone, sizeof gone);
    }
  };

  // Windows' locks are mandatory: while this one is held nobody else can
  // write, so the file is still as it was read.
  if (place.At < size && !SetLength(file.h, place.At)) return fail(GetLastError());
  std::size_t written = 0;
  if (!WriteAtEnd(file.h, bytes.data(), bytes.size(), &written)) {
    const DWORD e = GetLastError();
    undo(written);
    return fail(e);
  }
  if (!FlushFileBuffers(file.h)) {
    const DWORD e = GetLastError();
    undo(written);
    return fail(e);
  }
  return result;
}

}  // namespace

AppendResult AppendToTextFile(const std::string& path, std::string_view line) {
  std::lock_guard<std::mutex> one(AppendMutex());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool again = false;
    const AppendResult r = AppendOnce(path, line, &again);
    if (!again) return r;
  }
  return {kFileNotOpen, false, false};
}

#else

namespace {

// Termination signals wait while the file is being changed: a process-wide
// handler (the program runs Qt's threads too, so a signal may land in any of
// them) notes the signal, and once the file is whole again the previous
// action comes back and the signal is raised anew. A file-size limit gives a
// short write that is cut back, not SIGXFSZ's end of the process.
constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
std::atomic<int> heldSignal{0};

extern "C" void NoteSignal(int sig) { heldSignal.store(sig); }

class SignalsHeld {
 public:
  SignalsHeld() {
    heldSignal.store(0);
    struct sigaction note {};
    note.sa_handler = NoteSignal;
    note.sa_flags = SA_RESTART;
    sigfillset(&note.sa_mask);
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i) {
      sigaction(kHeldSignals[i], nullptr, &saved_[i]);
      // An ignored signal stays ignored.
      installed_[i] = saved_[i].sa_handler != SIG_IGN && sigaction(kHeldSignals[i], &note, nullptr) == 0;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &savedXfsz_);
  }
  ~SignalsHeld() {
    sigaction(SIGXFSZ, &savedXfsz_, nullptr);
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i)
      if (installed_[i]) sigaction(kHeldSignals[i], &saved_[i], nullptr);
    if (const int sig = heldSignal.exchange(0)) raise(sig);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  struct sigaction saved_[std::size(kHeldSignals)] {};
  bool installed_[std::size(kHeldSignals)] = {};
  struct sigaction savedXfsz_ {};
};

// Writes all of `data` at the end of the file; `written` says how much went in.
bool WriteAll(const TextFileCalls& sys, int fd, std::string_view data, std::size_t* written, int* error) {
  *written = 0;
  while (*written < data.size()) {
    const ssize_t n = sys.Write(fd, data.data() + *written, data.size() - *written);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = ENOSPC;
      return false;
    }
    *written += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(const TextFileCalls& sys, int fd, char* data, std::size_t len, long long offset, int* error) {
  while (len > 0) {
    const ssize_t n = sys.Pread(fd, data, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = EIO;  // the file got shorter under the lock
      return false;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

long long SizeOf(const TextFileCalls& sys, int fd) {
  struct stat st {};
  return sys.Fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// 0, or the error of the folder's sync. A folder that cannot be opened for
// reading cannot be synced by us, and that is no failure of the append.
int SyncFolderOf(const TextFileCalls& sys, const std::string& path) {
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  const int dir = sys.Open(dirname(copy.data()), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return 0;
  const int error = sys.Fsync(dir) == 0 ? 0 : errno;
  sys.Close(dir);
  return error;
}

class AppendOnce {
 public:
  AppendOnce(const TextFileCalls& sys, const std::string& path, std::string_view line)
      : sys_(sys), path_(path), line_(line) {}
  ~AppendOnce() {
    if (fd_ >= 0) sys_.Close(fd_);  // also releases the lock
  }
  AppendOnce(const AppendOnce&) = delete;
  AppendOnce& operator=(const AppendOnce&) = delete;

  // False when the file must be opened and looked at again: it went between
  // the two opens, the path named another file once it was locked, or a
  // program that takes no lock appended before the Ctrl+Z cut.
  bool Run(AppendResult* result) {
    result_ = result;
    if (!Open()) return !again_;
    if (!Lock()) return !again_;
    const bool finished = Check() ? Write() : !again_;
    // Whatever failed once this press held the lock, a file that it created
    // and left empty goes again.
    if (result_->Code != 0) RemoveIfOursAndEmpty();
    return finished;
  }

 private:
  bool Fail(int code) {
    result_->Code = code;
    return false;
  }

  bool Open() {
    fd_ = sys_.Open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      result_->Created = true;
      return true;
    }
    if (errno != EEXIST) return Fail(kFileNotOpen);
    fd_ = sys_.Open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC, 0);
    if (fd_ >= 0) return true;
    // Removed between the two opens: try again.
    again_ = errno == ENOENT;
    return Fail(kFileNotOpen);
  }

  bool Lock() {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const auto deadline = std::chrono::steady_clock::now() + AppendLockWait();
    while (sys_.TryLock(fd_, &whole) != 0) {
      const int e = errno;
      const bool held = e == EACCES || e == EAGAIN;
      if (!held && e != EINTR) {
        // Locking itself fails: nobody else can hold the lock either, so an
        // empty file of this press's may go.
        RemoveIfOursAndEmpty();
        return Fail(e);
      }
      if (std::chrono::steady_clock::now() >= deadline) return Fail(kFileNotOpen);
      std::this_thread::sleep_for(kLockRetry);
    }
    return true;
  }

  // The path must still name the file that is locked: a writer that created
  // the file removes it again when its append fails, possibly while this one
  // waited for the lock.
  bool Check() {
    struct stat mine {};
    struct stat named {};
    if (sys_.Fstat(fd_, &mine) != 0) return Fail(errno);
    if (sys_.Stat(path_.c_str(), &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
      again_ = true;
      return Fail(kFileNotOpen);
    }
    size_ = mine.st_size;
    return true;
  }

  // Adds the line; false when the file must be looked at again.
  bool Write() {
    int error = 0;
    std::string tail(static_cast<std::size_t>(std::min(kTailRead, size_)), '\0');
    if (!ReadAll(sys_, fd_, tail.data(), tail.size(), size_ - static_cast<long long>(tail.size()), &error))
      return !Fail(error);
    Placement place = Place(tail, size_);
    // A last line without its line break may be another program's line that
    // is still going in (the length grows page by page while it is written):
    // once it stops growing, what is there is a fragment.
    for (int look = 0; place.NeedsBreak && place.At == size_ && look < 3; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const long long now = SizeOf(sys_, fd_);
      if (now < 0) return !Fail(errno);
      if (now == size_) break;
      size_ = now;
      tail.assign(static_cast<std::size_t>(std::min(kTailRead, size_)), '\0');
      if (!ReadAll(sys_, fd_, tail.data(), tail.size(), size_ - static_cast<long long>(tail.size()), &error))
        return !Fail(error);
      place = Place(tail, size_);
    }
    at_ = place.At;
    cut_ = tail.substr(tail.size() - static_cast<std::size_t>(size_ - at_));
    std::string bytes = place.NeedsBreak ? "\r\n" : "";
    bytes.append(line_);

    const SignalsHeld held;
    // The Ctrl+Z rule first: the file is cut at the Ctrl+Z, and its tail is
    // kept here to be put back if the line cannot be added.
    if (at_ < size_) {
      // A program that takes no lock may have appended since: then its
      // bytes are not cut, and the file is looked at afresh.
      const long long now = SizeOf(sys_, fd_);
      if (now < 0) return !Fail(errno);
      if (now != size_) return false;
      if (sys_.Ftruncate(fd_, static_cast<off_t>(at_)) != 0) return !Fail(errno);
    }
    std::size_t written = 0;
    if (!WriteAll(sys_, fd_, bytes, &written, &error)) {
      Undo(written);
      return !Fail(error);
    }
    // A failed sync is not tried again: what it failed to write may be lost
    // whatever a second one says.
    if (sys_.Fdatasync(fd_) != 0) {
      error = errno;
      Undo(written);
      return !Fail(error);
    }
    if (result_->Created) {
      if (const int e = SyncFolderOf(sys_, path_)) {
        Undo(written);
        return !Fail(e);
      }
    }
    // Done: the line is on the disk. Closing may still report an error of
    // its own; it changes nothing of that.
    return true;
  }

  // Puts the file back as it was before this press, as long as it ends
  // exactly where our write left it; bytes that another program appended
  // after ours are never cut, and then ours stay too.
  void Undo(std::size_t written) {
    // Programs that lock with flock (which does not see our lock) are held
    // off too while the end is looked at and cut. When that lock cannot be
    // had (another program holds it and may be appending, or on NFS, where
    // it stands for a lock of the kind we hold already), nothing is cut: our
    // bytes stay and the result says so. A program that takes no lock at all
    // may still append in the moment between the look and the cut; no system
    // call looks and cuts in one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    bool flocked = false;
    while (!(flocked = flock(fd_, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    UndoUnderLock(written, flocked);
    if (flocked) flock(fd_, LOCK_UN);
  }

  void UndoUnderLock(std::size_t written, bool mayCut) {
    if (SizeOf(sys_, fd_) != at_ + static_cast<long long>(written) || (written > 0 && !mayCut)) {
      result_->LineMayBeInFile = written > 0;
      return;
    }
    if (written > 0 && sys_.Ftruncate(fd_, static_cast<off_t>(at_)) != 0) return;
    std::size_t put = 0;
    int ignored = 0;
    if (!cut_.empty()) WriteAll(sys_, fd_, cut_, &put, &ignored);
    sys_.Fdatasync(fd_);
    RemoveIfOursAndEmpty();
  }

  // A file that this press created and that holds nothing goes again, as long
  // as the path still names it.
  void RemoveIfOursAndEmpty() {
    if (!result_->Created) return;
    struct stat mine {};
    struct stat named {};
    if (sys_.Fstat(fd_, &mine) != 0 || mine.st_size != 0) return;
    if (sys_.Stat(path_.c_str(), &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) return;
    if (sys_.Unlink(path_.c_str()) == 0) SyncFolderOf(sys_, path_);
  }

  const TextFileCalls& sys_;
  const std::string& path_;
  std::string_view line_;
  AppendResult* result_ = nullptr;
  int fd_ = -1;
  bool again_ = false;
  long long size_ = 0;  // the file's length when locked
  long long at_ = 0;    // where the line goes
  std::string cut_;     // what the Ctrl+Z rule cut off
};

}  // namespace

TextFileCalls RealTextFileCalls() {
  TextFileCalls c;
  c.Open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  c.TryLock = [](int fd, struct flock* lock) { return ::fcntl(fd, F_SETLK, lock); };
  c.Fstat = [](int fd, struct stat* st) { return ::fstat(fd, st); };
  c.Stat = [](const char* path, struct stat* st) { return ::stat(path, st); };
  c.Pread = [](int fd, void* data, size_t len, off_t offset) { return ::pread(fd, data, len, offset); };
  c.Write = [](int fd, const void* data, size_t len) { return ::write(fd, data, len); };
  c.Fdatasync = [](int fd) { return ::fdatasync(fd); };
  c.Fsync = [](int fd) { return ::fsync(fd); };
  c.Ftruncate = [](int fd, off_t length) { return ::ftruncate(fd, length); };
  c.Close = [](int fd) { return ::close(fd); };
  c.Unlink = [](const char* path) { return ::unlink(path); };
  return c;
}

TextFileCalls& AppendCalls() {
  static TextFileCalls calls = RealTextFileCalls();
  return calls;
}

AppendResult AppendToTextFile(const std::string& path, std::string_view line) {
  std::lock_guard<std::mutex> one(AppendMutex());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    AppendResult result;
    AppendOnce once(AppendCalls(), path, line);
    if (once.Run(&result)) return result;
  }
  return {kFileNotOpen, false, false};
}

#endif

std::string DefaultDiaryPath() {
#if defined(_WIN32)
  return "c:\\matnat.txt";
#else
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) home = ".";
  std::string path(home);
  if (path.back() != '/') path.push_back('/');
  path.append("matnat.txt");
  return path;
#endif
}

void AppendLine(const std::string& path, std::string_view line) {
  const AppendResult r = AppendToTextFile(path, line);
  if (!r) throw EInOutError(r.Code, r.LineMayBeInFile);
}
