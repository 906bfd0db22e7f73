// SPDX-License-Identifier: GPL-3.0-or-later
// The diary append on Linux and other POSIX systems: fcntl and flock locks,
// the signals held while the line goes in, the folder synced for a new file.
#include "sys/textfile.h"

#include <fcntl.h>
#include <libgen.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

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

// Signals that would end the process wait while the file is being changed.
// Each one whose action is the default, and whose default ends the process,
// gets a process-wide handler for that time (the program runs Qt's threads
// too, so a signal may land in any of them) that notes it; once the file is
// whole again, or as it was, the default comes back and the signal is sent
// anew, to the process, so that a thread of it that does not block it takes
// it. A handler of the process's own, or an ignored signal, stays as it was;
// the signals of a fault in the code (SIGSEGV and its kind) are not held. (A
// signal that comes in the moment in which a handler of the process's own is
// looked at is noted, and sent anew to that handler afterwards.) A
// file-size limit that our own write meets gives a short write that is cut
// back, not SIGXFSZ's end of the process.
const std::vector<int>& EndingSignals() {
  static const std::vector<int> signals = [] {
    std::vector<int> s = {SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2,   SIGPIPE, SIGALRM,
                          SIGTERM, SIGIO,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
#if defined(SIGSTKFLT)
    s.push_back(SIGSTKFLT);
#endif
#if defined(SIGPWR)
    s.push_back(SIGPWR);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) s.push_back(sig);
    return s;
  }();
  return signals;
}

constexpr int kNotedSignals = 64;  // what the bits below can hold: signals 1 to 64, Linux's all
std::atomic<std::uint64_t> heldSignals{0};

std::uint64_t Bit(int sig) { return std::uint64_t{1} << (sig - 1); }

extern "C" void NoteSignal(int sig, siginfo_t* info, void*) {
  // The kernel sends the SIGXFSZ of a write past the file-size limit as from
  // this process itself; the write then fails with EFBIG, and that is all.
  if (sig == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == getpid()) return;
  if (sig >= 1 && sig <= kNotedSignals) heldSignals.fetch_or(Bit(sig));
}

bool IsDefault(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

bool Is(const struct sigaction& action, void (*handler)(int)) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == handler;
}

bool Is(const struct sigaction& action, void (*handler)(int, siginfo_t*, void*)) {
  return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == handler;
}

// Puts `action` on `sig` where the signal's action is the default, and only
// there: another action is put back at once. With `lookFirst` the action is
// looked at before, so that another one is never replaced even for that
// moment (one that the process sets between the look and the change is put
// back all the same); without it the change costs one system call instead of
// two, and a signal that comes in that moment is noted as held.
bool TakeIfDefault(int sig, const struct sigaction& action, bool lookFirst) {
  struct sigaction now {};
  if (lookFirst && (sigaction(sig, nullptr, &now) != 0 || !IsDefault(now))) return false;
  if (sigaction(sig, &action, &now) != 0) return false;
  if (IsDefault(now)) return true;
  sigaction(sig, &now, nullptr);
  return false;
}

// Gives `sig` its default action back, unless the process has set one of its
// own meanwhile (then that one stays).
template <typename Handler>
void GiveBack(int sig, Handler ours) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction was {};
  if (sigaction(sig, &byDefault, &was) == 0 && !Is(was, ours)) sigaction(sig, &was, nullptr);
}

class SignalsHeld {
 public:
  SignalsHeld() {
    heldSignals.store(0);
    struct sigaction note {};
    note.sa_sigaction = NoteSignal;
    note.sa_flags = SA_RESTART | SA_SIGINFO;
    sigfillset(&note.sa_mask);
    for (const int sig : EndingSignals())
      if (sig <= kNotedSignals && TakeIfDefault(sig, note, false)) installed_ |= Bit(sig);
  }
  ~SignalsHeld() {
    for (int sig = 1; sig <= kNotedSignals; ++sig)
      if (installed_ & Bit(sig)) GiveBack(sig, NoteSignal);
    const std::uint64_t held = heldSignals.exchange(0);
    for (int sig = 1; sig <= kNotedSignals; ++sig)
      if (held & Bit(sig)) kill(getpid(), sig);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  std::uint64_t installed_ = 0;
};

// The locks are waited for in the kernel's queues, so that writers who hold
// them a moment each never make us give up. The bound on the wait is a timer
// whose signal goes to this thread alone (a process-wide one could land on
// any of Qt's threads), caught by a handler installed without SA_RESTART, so
// that the waiting call returns EINTR. Its signal is a real-time one whose
// action is the default as the wait starts, so that no handler of the
// process's own is ever replaced. After the deadline the timer goes off every
// 10 ms, in case its first signal came just before a wait began.
extern "C" void Wake(int) {}

// The first real-time signal from SIGRTMIN + 3 on (below it, C libraries and
// debuggers keep some for themselves) whose action is the default, now
// handled by Wake; 0 when there is none.
int TakeWakeSignal() {
  struct sigaction wake {};
  wake.sa_handler = Wake;
  sigemptyset(&wake.sa_mask);
  for (int sig = SIGRTMIN + 3; sig <= SIGRTMAX; ++sig)
    if (TakeIfDefault(sig, wake, true)) return sig;
  return 0;
}

class LockDeadline {
 public:
  explicit LockDeadline(Clock::time_point deadline) : deadline_(deadline), signal_(TakeWakeSignal()) {
    if (signal_ == 0) return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_);
    pthread_sigmask(SIG_UNBLOCK, &only, &savedMask_);
    sigevent toUs{};
    toUs.sigev_notify = SIGEV_THREAD_ID;
    toUs.sigev_signo = signal_;
#if defined(sigev_notify_thread_id)
    toUs.sigev_notify_thread_id = gettid();
#else
    toUs._sigev_un._tid = gettid();  // where the C library names no member for it
#endif
    if (timer_create(CLOCK_MONOTONIC, &toUs, &timer_) != 0) return;
    timerMade_ = true;
    const long long ns = std::max<long long>(std::chrono::nanoseconds(deadline_ - Clock::now()).count(), 1);
    itimerspec when{};
    when.it_value = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    when.it_interval = {0, 10 * 1000 * 1000};
    armed_ = timer_settime(timer_, 0, &when, nullptr) == 0;
  }
  ~LockDeadline() { Stop(); }
  LockDeadline(const LockDeadline&) = delete;
  LockDeadline& operator=(const LockDeadline&) = delete;

  // Ends the timer; a signal of its that is still pending is taken here, so
  // that it interrupts nothing later. The action goes back to the default
  // unless the process has set one of its own meanwhile.
  void Stop() {
    if (signal_ == 0) return;
    armed_ = false;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_);
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    if (timerMade_) timer_delete(timer_);
    timerMade_ = false;
    const timespec none{};
    while (sigtimedwait(&only, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    GiveBack(signal_, Wake);
    signal_ = 0;
  }
  // False where no timer could be made: then the locks are tried every 10 ms.
  bool Armed() const { return armed_; }
  bool Passed() const { return Clock::now() >= deadline_; }

 private:
  Clock::time_point deadline_;
  int signal_ = 0;
  sigset_t savedMask_{};
  timer_t timer_{};
  bool timerMade_ = false, armed_ = false;
};

constexpr int kWaitRanOut = -1;

bool HeldByAnother(int e) { return e == EACCES || e == EAGAIN || e == EWOULDBLOCK; }

// Takes a lock with `take(wait)`: 0, kWaitRanOut, or the error of the call.
// Once the deadline has passed the lock gets one last try that does not
// wait: a process that was stopped across the deadline finds it free by then.
int Waited(const std::function<int(bool wait)>& take, const LockDeadline& deadline) {
  for (;;) {
    if (take(deadline.Armed()) == 0) return 0;
    const int e = errno;
    const bool held = HeldByAnother(e);
    if (e != EINTR && !(held && !deadline.Armed())) return e;
    if (deadline.Passed()) {
      if (take(false) == 0) return 0;
      const int last = errno;
      return HeldByAnother(last) || last == EINTR ? kWaitRanOut : last;
    }
    if (held) std::this_thread::sleep_for(kLockRetry);
  }
}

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

// Whether `option` is among the options of the mount that holds device
// `dev`, in /proc/self/mountinfo's text (its mount options and, after " - "
// and the type and source, the file system's own).
bool MountHasOption(const std::string& mountInfo, dev_t dev, const std::vector<std::string_view>& options) {
  const std::string id = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::istringstream lines(mountInfo);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string mountId, parent, device, root, point, mountOptions, field;
    if (!(fields >> mountId >> parent >> device >> root >> point >> mountOptions) || device != id) continue;
    while (fields >> field && field != "-") {
    }
    std::string type, source, superOptions;
    fields >> type >> source >> superOptions;
    for (const std::string& list : {mountOptions, superOptions}) {
      std::istringstream items(list);
      for (std::string item; std::getline(items, item, ',');)
        if (std::find(options.begin(), options.end(), item) != options.end()) return true;
    }
  }
  return false;
}

constexpr long kNfsMagic = 0x6969;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;

// What kind of file system holds the file, as far as flock is concerned.
enum class FlockHere {
  Apart,   // flock's locks and fcntl's are apart: both are taken
  Mapped,  // a flock here is a lock of fcntl's kind, which ours already is
};

// The file that this press created, known across its attempts: an attempt
// that opens it again as an existing file (after a fault, or another
// program's bytes, sent the press round again) still owes it the folder's
// sync, and its removal where it stays empty.
struct MadeFile {
  bool Known = false;
  dev_t Device = 0;
  ino_t Node = 0;
};

class AppendOnce {
 public:
  // What a step ends with.
  enum class Step {
    GoOn,       // the next step follows
    Finished,   // the append is done, with success or an error
    LookAgain,  // the file must be opened and looked at anew
  };

  AppendOnce(const TextFileCalls& sys, const std::string& path, std::string_view line, Clock::time_point deadline,
             MadeFile* made)
      : sys_(sys), path_(path), line_(line), deadline_(deadline), made_(made) {}
  ~AppendOnce() {
    if (fd_ >= 0) sys_.Close(fd_);  // also releases the locks
  }
  AppendOnce(const AppendOnce&) = delete;
  AppendOnce& operator=(const AppendOnce&) = delete;

  // LookAgain when the file went between the two opens, the path named
  // another file once it was locked, or a program that takes no lock
  // appended before the Ctrl+Z cut.
  Step Run(AppendResult* result) {
    result_ = result;
    Step step = Open();
    if (step == Step::GoOn) step = Lock();
    if (step != Step::GoOn) return step;
    step = Check();
    // From here on the file changes: a signal that would end the process
    // waits until it is whole again, or as it was.
    const SignalsHeld held;
    if (step == Step::GoOn) step = Write();
    // Whatever failed once this press held the locks, a file that it created
    // and left empty goes again.
    if (result_->Code != 0) RemoveIfOursAndEmpty();
    return step;
  }

 private:
  Step Fail(int code) {
    result_->Code = code;
    return Step::Finished;
  }

  // A lease that another program holds on the file (a file server's
  // opportunistic lock does this) makes a plain open wait until the kernel
  // breaks it, 45 s by default. Opened without waiting, the file answers
  // EWOULDBLOCK at once, and it is tried again every 10 ms until the
  // deadline, and once after it.
  Step Open() {
    for (bool last = false;;) {
      fd_ = sys_.Open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
      if (fd_ >= 0) {
        result_->Created = true;
        return Step::GoOn;
      }
      if (errno != EEXIST) return Fail(kFileNotOpen);
      fd_ = sys_.Open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0);
      if (fd_ >= 0) return Step::GoOn;
      // Removed between the two opens: try again.
      if (errno == ENOENT) return Step::LookAgain;
      if (errno != EWOULDBLOCK || last) return Fail(kFileNotOpen);
      const Clock::time_point now = Clock::now();
      if (now >= deadline_) last = true;
      else std::this_thread::sleep_for(std::min<Clock::duration>(kLockRetry, deadline_ - now));
    }
  }

  // Programs that lock the file with flock never see an fcntl lock where the
  // two are apart (local disks, tmpfs), so both are taken, always fcntl's
  // first, and held until the file is closed.
  Step Lock() {
    LockDeadline deadline(deadline_);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int e = Waited([&](bool wait) { return sys_.Lock(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole); }, deadline);
    if (e == 0) {
      FlockHere here = FlockHere::Apart;
      e = FindFlockHere(&here);
      if (e == 0 && here == FlockHere::Apart) {
        e = Waited([&](bool wait) { return sys_.Flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)); }, deadline);
        // A file system without flock has no writers who take it either.
        if (e == ENOLCK || e == EOPNOTSUPP) e = 0;
      }
    }
    deadline.Stop();
    // Another program holds a lock and may be writing, even to a file that
    // this press created: that file stays, and the result says so where it
    // is empty.
    if (e == kWaitRanOut) {
      if (result_->Created && SizeOf(sys_, fd_) == 0) result_->Left = AppendLeft::EmptyDiary;
      return Fail(kFileNotOpen);
    }
    if (e != 0) {
      // Locking itself fails: nobody else can hold the lock either, so an
      // empty file of this press's may go.
      RemoveIfOursAndEmpty();
      return Fail(e);
    }
    return Step::GoOn;
  }

  // On NFS the kernel makes a flock a lock of fcntl's kind over the whole
  // file, unless it is mounted with local_lock=flock or local_lock=all (then
  // flock's locks stay on this machine, apart). Where it does, our fcntl lock
  // already keeps flock's writers out, and a flock of ours would wait on our
  // own lock. CIFS does the same since Linux 5.5: both kinds go to the server
  // as locks of byte ranges, so ours keeps out flock's writers of this machine
  // and, on a server with Windows' mandatory locks, every other client's
  // writes; mounted nobrl (nolock), both stay on this machine, apart. 0, or
  // the error of a call.
  int FindFlockHere(FlockHere* here) {
    struct statfs fs {};
    if (sys_.Fstatfs(fd_, &fs) != 0) return errno;
    const long type = static_cast<long>(fs.f_type);
    if (type != kNfsMagic && type != kCifsMagic && type != kSmb2Magic) return 0;
    struct stat st {};
    if (sys_.Fstat(fd_, &st) != 0) return errno;
    const std::vector<std::string_view> apart =
        type == kNfsMagic ? std::vector<std::string_view>{"local_lock=flock", "local_lock=all"}
                          : std::vector<std::string_view>{"nobrl", "nolock"};
    *here = MountHasOption(sys_.MountInfo(), st.st_dev, apart) ? FlockHere::Apart : FlockHere::Mapped;
    return 0;
  }

  // The path must still name the file that is locked: a writer that created
  // the file removes it again when its append fails, possibly while this one
  // waited for the lock.
  Step Check() {
    // The file was opened without waiting for a lease; it is read and
    // written as any other (O_APPEND stays, O_NONBLOCK goes).
    if (sys_.SetFlags(fd_, O_APPEND) != 0) return Fail(errno);
    struct stat mine {};
    struct stat named {};
    if (sys_.Fstat(fd_, &mine) != 0) return Fail(errno);
    if (result_->Created) *made_ = MadeFile{true, mine.st_dev, mine.st_ino};
    else if (made_->Known && made_->Device == mine.st_dev && made_->Node == mine.st_ino) result_->Created = true;
    else made_->Known = false;  // the path names another file now
    if (sys_.Stat(path_.c_str(), &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino)
      return Step::LookAgain;
    size_ = mine.st_size;
    return Step::GoOn;
  }

  Step ReadTail(std::string* tail) {
    int error = 0;
    tail->assign(static_cast<std::size_t>(std::min(kTailRead, size_)), '\0');
    if (!ReadAll(sys_, fd_, tail->data(), tail->size(), size_ - static_cast<long long>(tail->size()), &error))
      return Fail(error);
    return Step::GoOn;
  }

  Step Write() {
    std::string tail;
    if (const Step s = ReadTail(&tail); s != Step::GoOn) return s;
    Placement place = Place(tail, size_);
    // A last line without its line break may be another program's line that
    // is still going in (the length grows page by page while it is written):
    // once it stops growing, what is there is a fragment.
    for (int look = 0; *place.Break != '\0' && place.At == size_ && look < 3; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const long long now = SizeOf(sys_, fd_);
      if (now < 0) return Fail(errno);
      if (now == size_) break;
      size_ = now;
      if (const Step s = ReadTail(&tail); s != Step::GoOn) return s;
      place = Place(tail, size_);
    }
    at_ = start_ = place.At;
    cut_ = tail.substr(tail.size() - static_cast<std::size_t>(size_ - at_));
    bytes_ = place.Break;
    bytes_.append(line_);

    // The Ctrl+Z rule first: the file is cut at the Ctrl+Z, and its tail is
    // kept here to be put back if the line cannot be added.
    if (at_ < size_) {
      // A program that takes no lock may have appended since: then its
      // bytes are not cut, and the file is looked at afresh.
      const long long now = SizeOf(sys_, fd_);
      if (now < 0) return Fail(errno);
      if (now != size_) return Step::LookAgain;
      if (sys_.Ftruncate(fd_, static_cast<off_t>(at_)) != 0) return Fail(errno);
    }
    std::size_t written = 0;
    int error = 0;
    if (!WriteAll(sys_, fd_, bytes_, &written, &error)) return Undo(written, error);
    if (*place.Break != '\0') {
      if (const Step s = NoEmptyLine(&written); s != Step::GoOn) return s;
    }
    // A failed sync is not tried again: what it failed to write may be lost
    // whatever a second one says.
    if (sys_.Fdatasync(fd_) != 0) return Undo(written, errno);
    if (result_->Created) {
      if (const int e = SyncFolderOf(sys_, path_)) return Undo(written, e);
    }
    // Done: the line is on the disk. Closing may still report an error of
    // its own; it changes nothing of that.
    return Step::Finished;
  }

  // What looked like a fragment at the end may have been another program's
  // line half-way in, which it ended before our write: then our line break
  // makes an empty line. It goes again, as long as nothing followed ours, and
  // the line is written anew without it. (A line that is whole stays whole
  // whatever fails here but its second writing.)
  Step NoEmptyLine(std::size_t* written) {
    const off_t end = sys_.Seek(fd_, 0, SEEK_CUR);
    if (end < 0) return Step::GoOn;
    const long long start = static_cast<long long>(end) - static_cast<long long>(*written);
    if (start <= at_) return Step::GoOn;  // nothing came before ours: the break ends a fragment
    start_ = start;
    char before = 0;
    int error = 0;
    if (!ReadAll(sys_, fd_, &before, 1, start - 1, &error) || before != '\n') return Step::GoOn;
    if (SizeOf(sys_, fd_) != static_cast<long long>(end)) return Step::GoOn;
    if (sys_.Ftruncate(fd_, static_cast<off_t>(start)) != 0) return Step::GoOn;
    bytes_ = line_;
    if (!WriteAll(sys_, fd_, bytes_, written, &error)) return Undo(*written, error);
    return Step::GoOn;
  }

  // Puts the file back as it was before this press and fails with `error`;
  // the result says what may be left where that cannot be done.
  Step Undo(std::size_t written, int error) {
    result_->Left = UndoWhatWasWritten(written);
    return Fail(error);
  }

  // The file goes back as long as it ends exactly where our write left it:
  // bytes that another program appended after ours are never cut, and then
  // ours stay too. Other writers that lock (with fcntl or flock) wait for
  // our locks; a program that takes no lock at all may still append in the
  // moment between the look and the cut, since no system call looks and
  // cuts in one.
  AppendLeft UndoWhatWasWritten(std::size_t written) {
    const AppendLeft ours = written == 0               ? AppendLeft::Nothing
                            : written == bytes_.size() ? AppendLeft::Line
                                                       : AppendLeft::PartOfLine;
    // The Ctrl+Z tail goes back only where it was cut, right after the text
    // that stays.
    const AppendLeft tail = cut_.empty() ? AppendLeft::Nothing : AppendLeft::CutAtEndMark;
    const long long size = SizeOf(sys_, fd_);
    if (size < 0 || size != start_ + static_cast<long long>(written)) return written > 0 ? ours : tail;
    if (written > 0 && sys_.Ftruncate(fd_, static_cast<off_t>(start_)) != 0) return ours;
    if (cut_.empty() || start_ != at_) {
      sys_.Fdatasync(fd_);
      return tail;
    }
    std::size_t put = 0;
    int ignored = 0;
    if (!WriteAll(sys_, fd_, cut_, &put, &ignored)) {
      if (put > 0) sys_.Ftruncate(fd_, static_cast<off_t>(at_));  // no part of the tail is left
      return AppendLeft::CutAtEndMark;
    }
    // The tail that is back may not be on the disk.
    return sys_.Fdatasync(fd_) == 0 ? AppendLeft::Nothing : AppendLeft::CutAtEndMark;
  }

  // A file that this press created and that holds nothing goes again, as long
  // as the path still names it; where that cannot be done, the result says
  // that an empty diary is left.
  void RemoveIfOursAndEmpty() {
    if (!result_->Created) return;
    if (EmptyFileLeft() && result_->Left == AppendLeft::Nothing) result_->Left = AppendLeft::EmptyDiary;
  }

  // Removes the file if it is empty and still at the path; whether it may be
  // left there, empty.
  bool EmptyFileLeft() {
    struct stat mine {};
    struct stat named {};
    if (sys_.Fstat(fd_, &mine) != 0) return true;
    if (mine.st_size != 0) return false;  // another program's bytes, or ours that could not be cut
    if (sys_.Stat(path_.c_str(), &named) != 0) return errno != ENOENT;
    if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) return false;  // not at the path any more
    if (sys_.Unlink(path_.c_str()) != 0) return errno != ENOENT;
    SyncFolderOf(sys_, path_);
    return false;
  }

  const TextFileCalls& sys_;
  const std::string& path_;
  std::string_view line_;
  Clock::time_point deadline_;
  MadeFile* made_;
  AppendResult* result_ = nullptr;
  int fd_ = -1;
  long long size_ = 0;   // the file's length when locked
  long long at_ = 0;     // where the line goes once the Ctrl+Z rule has cut
  long long start_ = 0;  // where our bytes begin: at_, or later after another program's
  std::string cut_;      // what the Ctrl+Z rule cut off
  std::string bytes_;    // what is written: the line, after a line break where one is needed
};

std::string ReadMountInfo() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TextFileCalls RealTextFileCalls() {
  TextFileCalls c;
  c.Open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  c.Lock = [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); };
  c.SetFlags = [](int fd, int flags) { return ::fcntl(fd, F_SETFL, flags); };
  c.Flock = [](int fd, int operation) { return ::flock(fd, operation); };
  c.Fstatfs = [](int fd, struct statfs* fs) { return ::fstatfs(fd, fs); };
  c.MountInfo = ReadMountInfo;
  c.Fstat = [](int fd, struct stat* st) { return ::fstat(fd, st); };
  c.Stat = [](const char* path, struct stat* st) { return ::stat(path, st); };
  c.Pread = [](int fd, void* data, size_t len, off_t offset) { return ::pread(fd, data, len, offset); };
  c.Write = [](int fd, const void* data, size_t len) { return ::write(fd, data, len); };
  c.Seek = [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); };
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

AppendResult textfile_parts::AppendAlone(const std::string& path, std::string_view line, Clock::time_point deadline) {
  MadeFile made;
  AppendResult result{kFileNotOpen, false, AppendLeft::Nothing};
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    AppendResult once{};
    if (AppendOnce(AppendCalls(), path, line, deadline, &made).Run(&once) != AppendOnce::Step::LookAgain) {
      result = once;
      break;
    }
  }
  // An attempt created the file, and the press failed before one held it
  // again to remove it.
  if (!result && made.Known && !result.Created && result.Left == AppendLeft::Nothing) {
    result.Created = true;
    result.Left = AppendLeft::EmptyDiary;
  }
  return result;
}
