// SPDX-License-Identifier: GPL-3.0-or-later
// The append under failing system calls, signals, kills and other writers.
//
// Faults come through the append's own seam (sys/textfile_calls.h), not an
// LD_PRELOAD shim: it reaches exactly the calls of the append, in the test's
// own process and under the sanitizers, and it can act between two calls
// (raise a signal, let another writer in) at a moment that a shim could not
// tell from the program's other calls.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sys/sysutils.h"
#include "sys/textfile.h"
#include "sys/textfile_calls.h"
#include "files.h"

namespace {

// Appends with a plain O_APPEND write and no lock, as another program might.
void OtherWriter(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

const std::string kLine = "21.12.2004; 09:05:03; \xC8\xE2\xE0\xED\xEE\xE2, Ваш балл 38. Молодец!\r\n";

// Wraps every call of the append: counts and names them, and lets a test
// act before the call with number `at` (counting from 0) or replace it.
class Seam {
 public:
  using Before = std::function<bool(const std::string& call, int* result)>;  // true: the call is replaced

  Seam() { Install(); }
  ~Seam() {
    AppendCalls() = RealTextFileCalls();
    AppendLockWait() = std::chrono::milliseconds(2000);
  }

  static constexpr int kEveryCall = -2;
  std::vector<std::string> calls;
  int at = -1;  // the call that `before` sees, or kEveryCall
  Before before;

 private:
  bool Hook(const char* name, int* result) {
    const int n = static_cast<int>(calls.size());
    calls.emplace_back(name);
    return (n == at || at == kEveryCall) && before && before(name, result);
  }

  void Install() {
    const TextFileCalls real = RealTextFileCalls();
    TextFileCalls& c = AppendCalls();
    c.Open = [this, real](const char* p, int f, mode_t m) {
      int r = 0;
      return Hook((f & O_DIRECTORY) ? "open folder" : "open", &r) ? r : real.Open(p, f, m);
    };
    c.TryLock = [this, real](int fd, struct flock* l) {
      int r = 0;
      return Hook("lock", &r) ? r : real.TryLock(fd, l);
    };
    c.Fstat = [this, real](int fd, struct stat* st) {
      int r = 0;
      return Hook("fstat", &r) ? r : real.Fstat(fd, st);
    };
    c.Stat = [this, real](const char* p, struct stat* st) {
      int r = 0;
      return Hook("stat", &r) ? r : real.Stat(p, st);
    };
    c.Pread = [this, real](int fd, void* d, size_t n, off_t o) -> ssize_t {
      int r = 0;
      return Hook("read", &r) ? r : real.Pread(fd, d, n, o);
    };
    c.Write = [this, real](int fd, const void* d, size_t n) -> ssize_t {
      int r = 0;
      if (Hook("write", &r)) {
        // A result above 0 asks for a short write of that many bytes.
        if (r > 0) return real.Write(fd, d, std::min<size_t>(n, static_cast<size_t>(r)));
        return r;
      }
      return real.Write(fd, d, n);
    };
    c.Fdatasync = [this, real](int fd) {
      int r = 0;
      return Hook("sync", &r) ? r : real.Fdatasync(fd);
    };
    c.Fsync = [this, real](int fd) {
      int r = 0;
      return Hook("sync folder", &r) ? r : real.Fsync(fd);
    };
    c.Ftruncate = [this, real](int fd, off_t len) {
      int r = 0;
      return Hook("truncate", &r) ? r : real.Ftruncate(fd, len);
    };
    c.Close = [this, real](int fd) {
      int r = 0;
      if (Hook("close", &r)) {
        real.Close(fd);  // closed all the same, as a failing close does
        return r;
      }
      return real.Close(fd);
    };
    c.Unlink = [this, real](const char* p) {
      int r = 0;
      return Hook("unlink", &r) ? r : real.Unlink(p);
    };
  }
};

using AppendFaults = ScratchDir;

struct Situation {
  const char* what;
  bool exists;
  std::string before;
  std::string after;  // on success
};

const Situation kSituations[] = {
    {"a diary with lines", true, "old line\r\n", "old line\r\n" + kLine},
    {"a Ctrl+Z and a tail", true, "old\r\n\x1A" "tail", "old\r\n" + kLine},
    {"a fragment at the end", true, "21.12.2004; 0", "21.12.2004; 0\r\n" + kLine},
    {"no file yet", false, "", kLine},
};

// Every system call of the append fails in turn, with an error, and writes
// also fall short and then find the disk full. Afterwards the file holds its
// old bytes (a new file is gone) when an error is reported, and the old bytes
// and exactly one whole line when success is.
TEST_F(AppendFaults, EveryCallFailingInTurnLeavesTheOldBytesOrOneWholeLine) {
  const std::string path = Path("matnat.txt");
  std::map<std::string, std::set<int>> reported;  // call -> codes seen
  for (const Situation& s : kSituations) {
    SCOPED_TRACE(s.what);
    auto prepare = [&] {
      unlink(path.c_str());
      if (s.exists) WriteFile(path, s.before);
    };
    prepare();
    std::vector<std::string> normal;
    {
      Seam clean;
      ASSERT_TRUE(AppendToTextFile(path, kLine));
      normal = clean.calls;
    }
    ASSERT_EQ(ReadFile(path), s.after);
    // The line is synced, and so is the folder entry of a file that is new.
    const auto sync = std::find(normal.begin(), normal.end(), "sync");
    ASSERT_NE(sync, normal.end());
    EXPECT_EQ(std::find(sync, normal.end(), "sync folder") != normal.end(), !s.exists);

    struct Fault {
      const char* how;
      int error;
      int shortBy;  // for writes: bytes the first write puts in before the disk is full
    };
    const Fault faults[] = {{"EIO", EIO, 0}, {"ENOSPC", ENOSPC, 0}, {"short", ENOSPC, 7}};
    for (std::size_t n = 0; n < normal.size(); ++n) {
      for (const Fault& f : faults) {
        if (f.shortBy > 0 && normal[n] != "write") continue;
        SCOPED_TRACE(std::to_string(n) + ": " + normal[n] + " " + f.how);
        prepare();
        Seam seam;
        seam.at = static_cast<int>(n);
        bool shortDone = false;
        seam.before = [&](const std::string& call, int* result) {
          if (f.shortBy > 0 && call == "write" && !shortDone) {
            shortDone = true;
            *result = f.shortBy;
            seam.at = static_cast<int>(seam.calls.size());  // and the next call finds the disk full
            return true;
          }
          errno = f.error;
          *result = -1;
          return true;
        };
        const AppendResult r = AppendToTextFile(path, kLine);
        reported[normal[n]].insert(r.Code);
        const std::string now = Exists(path) ? ReadFile(path) : "<none>";
        if (r) {
          EXPECT_EQ(now, s.after);
        } else {
          EXPECT_EQ(now, s.exists ? s.before : "<none>");
          EXPECT_FALSE(r.LineMayBeInFile);
          const bool opening = normal[n] == "open";
          EXPECT_EQ(r.Code, opening ? 103 : f.error);
        }
      }
    }
  }
  // Only a failing close or a passing look at the path let the line in; every
  // other failure is reported.
  for (const auto& [call, codes] : reported) {
    std::printf("  %-12s ->", call.c_str());
    for (int c : codes) std::printf(" %d", c);
    std::printf("\n");
    if (call == "close" || call == "stat" || call == "open folder") continue;
    EXPECT_EQ(codes.count(0), 0u) << call << " failed and success was reported";
  }
}

// The number of the first call named `name` in a clean append to a copy of
// `before`.
int CallNumber(const std::string& scratch, const std::string& before, const std::string& name) {
  WriteFile(scratch, before);
  Seam clean;
  EXPECT_TRUE(AppendToTextFile(scratch, kLine));
  for (std::size_t n = 0; n < clean.calls.size(); ++n)
    if (clean.calls[n] == name) return static_cast<int>(n);
  return -1;
}

// When another program appended after our line and then our sync fails, the
// line is not cut back (that would cut the other's bytes too): it stays, and
// the message says so.
TEST_F(AppendFaults, AnotherWritersBytesAfterOursAreNeverCut) {
  const std::string path = Path("matnat.txt");
  const int sync = CallNumber(Path("probe.txt"), "old\r\n", "sync");
  ASSERT_GE(sync, 0);
  WriteFile(path, "old\r\n");
  Seam seam;
  seam.at = sync;
  seam.before = [&](const std::string&, int* result) {
    OtherWriter(path, "other\r\n");
    errno = EIO;
    *result = -1;
    return true;
  };
  const AppendResult r = AppendToTextFile(path, kLine);
  EXPECT_EQ(r.Code, EIO);
  EXPECT_TRUE(r.LineMayBeInFile);
  EXPECT_EQ(ReadFile(path), "old\r\n" + kLine + "other\r\n");
  try {
    AppendCalls().Fdatasync = [](int) {
      errno = EIO;
      return -1;
    };
    seam.at = -1;
    seam.calls.clear();
    AppendCalls().Write = [&](int fd, const void* d, size_t n) -> ssize_t {
      const ssize_t w = write(fd, d, n);
      OtherWriter(path, "more\r\n");
      return w;
    };
    AppendLine(path, kLine);
    FAIL() << "no error raised";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"I/O error 5; the line may be in the file");
  }
}

// Another program's append that lands between our look at the file and our
// write, on a new file as on an old one, stays whole before our line.
TEST_F(AppendFaults, AnAppendBeforeOursStaysWhole) {
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "old file" : "new file");
    const std::string path = Path(exists ? "old.txt" : "new.txt");
    if (exists) WriteFile(path, "old\r\n");
    Seam seam;
    seam.at = Seam::kEveryCall;
    bool once = false;
    seam.before = [&](const std::string& call, int*) {
      if (call == "write" && !once) {
        once = true;
        OtherWriter(path, "other\r\n");
      }
      return false;
    };
    ASSERT_TRUE(AppendToTextFile(path, kLine));
    EXPECT_EQ(ReadFile(path), (exists ? "old\r\n" : "") + std::string("other\r\n") + kLine);
  }
}

// A last line that another program is still writing when ours looks at the
// file's end is not taken for a fragment: once it is whole, ours follows it
// with no empty line between.
TEST_F(AppendFaults, ALineStillGoingInIsNoFragment) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  const std::string other = "other program's line\r\n";
  Seam seam;
  seam.at = Seam::kEveryCall;
  int stage = 0;
  seam.before = [&](const std::string& call, int*) {
    if (call == "fstat" && stage == 0) {
      OtherWriter(path, other.substr(0, 9));
      stage = 1;
    } else if (call == "read" && stage == 1) {
      stage = 2;
    } else if (call == "fstat" && stage == 2) {
      OtherWriter(path, other.substr(9));
      stage = 3;
    }
    return false;
  };
  ASSERT_TRUE(AppendToTextFile(path, kLine));
  EXPECT_EQ(ReadFile(path), "old\r\n" + other + kLine);
}

// A program that locks the file with flock may be appending: while it holds
// that lock a failed line is not cut back (it stays, said so); a Ctrl+Z tail
// that was cut goes back all the same, since that only appends.
TEST_F(AppendFaults, NothingIsCutWhileAnotherProgramHoldsFlock) {
  const std::string path = Path("matnat.txt");
  const int sync = CallNumber(Path("probe.txt"), "old\r\n", "sync");
  const int write = CallNumber(Path("probe2.txt"), "old\r\n\x1A" "tail", "write");
  ASSERT_GE(sync, 0);
  ASSERT_GE(write, 0);
  for (const auto& [before, at, after, leftIn] :
       {std::tuple{std::string("old\r\n"), sync, "old\r\n" + kLine, true},
        std::tuple{std::string("old\r\n\x1A" "tail"), write, std::string("old\r\n\x1A" "tail"), false}}) {
    WriteFile(path, before);
    const int other = open(path.c_str(), O_RDONLY);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    Seam seam;
    seam.at = at;
    seam.before = [](const std::string&, int* result) {
      errno = EIO;
      *result = -1;
      return true;
    };
    const AppendResult r = AppendToTextFile(path, kLine);
    close(other);
    EXPECT_EQ(r.Code, EIO);
    EXPECT_EQ(r.LineMayBeInFile, leftIn);
    EXPECT_EQ(ReadFile(path), after);
  }
}

// A lock that another program holds is waited for a bounded time, then the
// append gives up with 103 and writes nothing; so does a lock call that is
// interrupted every time.
TEST_F(AppendFaults, HeldOrInterruptedLockGivesUpWith103) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  AppendLockWait() = std::chrono::milliseconds(300);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    fcntl(fd, F_SETLKW, &l);
    (void)!write(ready[1], "x", 1);
    sleep(5);
    _exit(0);
  }
  char x;
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  const AppendResult held = AppendToTextFile(path, kLine);
  const auto waited = std::chrono::steady_clock::now() - start;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(held.Code, 103);
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));  // the wait has its limit
  EXPECT_EQ(ReadFile(path), "old\r\n");

  Seam seam;
  AppendLockWait() = std::chrono::milliseconds(300);
  int tries = 0;
  AppendCalls().TryLock = [&](int, struct flock*) {
    ++tries;
    errno = EINTR;
    return -1;
  };
  EXPECT_EQ(AppendToTextFile(path, kLine).Code, 103);
  EXPECT_GT(tries, 1);
  EXPECT_LT(tries, 1000);  // it waits between tries
  EXPECT_EQ(ReadFile(path), "old\r\n");
  // Once the lock is free the same path takes the line.
  AppendCalls() = RealTextFileCalls();
  EXPECT_TRUE(AppendToTextFile(path, kLine));
  EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
  close(ready[0]);
  close(ready[1]);
}

// A writer that waited for the lock on a file which its creator then removed
// (its append failed) writes to the file the path names now.
TEST_F(AppendFaults, AWaitingWriterFollowsTheFileThePathNames) {
  const std::string path = Path("matnat.txt");
  const int lock = CallNumber(Path("probe.txt"), "", "lock");
  WriteFile(path, "");
  Seam seam;
  bool swapped = false;
  seam.at = lock;
  seam.before = [&](const std::string& call, int*) {
    if (call == "lock" && !swapped) {
      swapped = true;
      unlink(path.c_str());
      WriteFile(path, "new file\r\n");
    }
    return false;
  };
  ASSERT_TRUE(AppendToTextFile(path, kLine));
  EXPECT_EQ(ReadFile(path), "new file\r\n" + kLine);
}

std::string NumberedLine(int n) {
  // Lines of 25 to 530 bytes, so tears fall at every offset.
  return "line " + std::to_string(n) + " " + std::string(static_cast<std::size_t>(17 + (n * 37) % 506), 'x') + "\r\n";
}

// Whole lines, fragments that a kill left, and glued lines (a fragment
// continued by the next line) in a file of numbered lines.
struct Census {
  int whole = 0, fragments = 0, glued = 0;
  int blank = 0;  // empty lines: a line break put in front of ours while another program's line was half-way in
};

Census Count(const std::string& bytes) {
  Census c;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find("\r\n", pos);
    const bool ended = end != std::string::npos;
    if (!ended) end = bytes.size();
    const std::string text = bytes.substr(pos, end - pos);
    pos = ended ? end + 2 : end;
    int n = -1;
    if (text.empty()) {
      ++c.blank;
    } else if (text.size() <= 5 && std::string("line ").compare(0, text.size(), text) == 0) {
      ++c.fragments;  // torn before its number (a kill at a page boundary)
    } else if (std::sscanf(text.c_str(), "line %d ", &n) == 1 && n >= 0 && text + "\r\n" == NumberedLine(n)) {
      ++c.whole;
    } else if (n >= 0 && NumberedLine(n).compare(0, text.size(), text) == 0) {
      ++c.fragments;
    } else if (std::string cut = text; n >= 0 && !cut.empty() && cut.back() == '\r' &&
                                       (cut.pop_back(), NumberedLine(n).compare(0, cut.size(), cut) == 0)) {
      ++c.fragments;  // a fragment, then the CR of a line break that a kill cut short
    } else {
      ++c.glued;
      std::printf("  not a line: \"%s\"\n", text.substr(0, 160).c_str());
    }
  }
  return c;
}

// A kill in the middle of a write leaves a fragment; the next line starts on
// a line of its own. The fragment is made on purpose: the child writes part
// of its line and kills itself.
TEST_F(AppendFaults, ALineNeverContinuesAFragmentThatAKillLeft) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, NumberedLine(0));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Seam seam;
    AppendCalls().Write = [](int fd, const void* d, size_t n) -> ssize_t {
      (void)!write(fd, d, n / 3);
      raise(SIGKILL);
      return -1;
    };
    AppendToTextFile(path, NumberedLine(1));
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_TRUE(AppendToTextFile(path, NumberedLine(2)));
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes, NumberedLine(0) + NumberedLine(1).substr(0, NumberedLine(1).size() / 3) + "\r\n" + NumberedLine(2));
  const Census c = Count(bytes);
  EXPECT_EQ(c.whole, 2);
  EXPECT_EQ(c.fragments, 1);
  EXPECT_EQ(c.glued, 0);
}

// The same with kills at random moments of children that append in a loop.
TEST_F(AppendFaults, RandomKillsLeaveNoGluedLine) {
  const std::string path = Path("matnat.txt");
  constexpr int kKills = 500;
  std::mt19937 random(20041221);
  int next = 0;
  for (int k = 0; k < kKills; ++k) {
    const int first = next;
    next += 1000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = first; i < first + 1000; ++i) AppendToTextFile(path, NumberedLine(i));
      _exit(0);
    }
    usleep(std::uniform_int_distribution<useconds_t>(50, 3000)(random));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(AppendToTextFile(path, NumberedLine(next)));
  const Census c = Count(ReadFile(path));
  std::printf("  %d kills: %d whole lines, %d fragments, %d glued\n", kKills, c.whole, c.fragments, c.glued);
  EXPECT_EQ(c.glued, 0);
  EXPECT_GT(c.whole, kKills);
}

// SIGTERM while the line is being written (between the write and the sync)
// waits until the line is on the disk, then ends the process as before.
TEST_F(AppendFaults, TerminationDuringTheWriteWaitsForTheWholeLine) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    const std::string path = Path("matnat.txt");
    WriteFile(path, "old\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(sig, SIG_DFL);
      Seam seam;
      const TextFileCalls real = RealTextFileCalls();
      AppendCalls().Fdatasync = [real, sig](int fd) {
        raise(sig);
        return real.Fdatasync(fd);
      };
      const AppendResult r = AppendToTextFile(path, kLine);
      _exit(r ? 0 : 1);  // not reached: the signal ends the process once the append is done
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
  }
}

// A file-size limit gives a short write that is cut back, not the end of the
// process by SIGXFSZ, and the signal's own action comes back afterwards.
TEST_F(AppendFaults, FileSizeLimitIsAnErrorNotAKill) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit lim{24, 24};
    setrlimit(RLIMIT_FSIZE, &lim);
    const AppendResult r = AppendToTextFile(path, kLine);
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    _exit(r.Code == EFBIG && now.sa_handler == SIG_DFL ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path), "old\r\n");
}

struct MixedRun {
  int present = 0, oursFailed = 0, oursLeftIn = 0, lostOurs = 0, doubled = 0, failedButIn = 0;
  int lostFlock = 0;   // lines of the writers that take flock
  int lostOthers = 0;  // lines of the writers that take no lock
  Census census;
};

// Six writers of 300 lines each: two of ours, two that take flock (which
// does not see our lock), two that take no lock; each of our syncs numbered
// a multiple of `failEvery` fails (0: none does).
MixedRun RunMixedWriters(const std::string& path, const std::string& results, int failEvery) {
  constexpr int kWriters = 6, kEach = 300;
  enum Kind { kOurs, kFlock, kPlain };
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const Kind kind = static_cast<Kind>(w % 3);
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      std::ofstream out(results + std::to_string(w));
      int syncs = 0;
      if (kind == kOurs && failEvery > 0) {
        const TextFileCalls real = RealTextFileCalls();
        AppendCalls().Fdatasync = [real, &syncs, failEvery](int fd) {
          if (++syncs % failEvery == 0) {
            errno = EIO;
            return -1;
          }
          return real.Fdatasync(fd);
        };
      }
      for (int i = 0; i < kEach; ++i) {
        const std::string line = NumberedLine(w * 100000 + i);
        if (kind == kOurs) {
          const AppendResult r = AppendToTextFile(path, line);
          out << i << ' ' << (r ? "ok" : r.LineMayBeInFile ? "maybe" : "error") << '\n';
        } else {
          const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
          if (kind == kFlock) flock(fd, LOCK_EX);
          (void)!write(fd, line.data(), line.size());
          close(fd);
          out << i << " ok\n";
        }
      }
      out.close();
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t c : children) waitpid(c, nullptr, 0);

  MixedRun run;
  std::map<int, int> inFile;
  const std::string bytes = ReadFile(path);
  run.census = Count(bytes);
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", pos);
    int n = -1;
    std::sscanf(bytes.c_str() + pos, "line %d ", &n);
    ++inFile[n];
    pos = end == std::string::npos ? bytes.size() : end + 2;
  }
  for (int w = 0; w < kWriters; ++w) {
    std::ifstream in(results + std::to_string(w));
    int i;
    std::string how;
    while (in >> i >> how) {
      const int count = inFile[w * 100000 + i];
      if (count > 1) ++run.doubled;
      if (how == "ok") {
        if (count == 1) ++run.present;
        else if (w % 3 == kOurs) ++run.lostOurs;
        else (w % 3 == kFlock ? run.lostFlock : run.lostOthers)++;
      } else {
        ++run.oursFailed;
        if (how == "maybe") ++run.oursLeftIn;
        else if (count > 0) ++run.failedButIn;
      }
    }
  }
  std::printf("  6 writers x %d lines, every %d-th sync of ours failing: %d present; ours failed %d "
              "(%d left in, said so; %d in though reported gone); lost: %d of ours, %d of flock's, %d of no lock's; "
              "doubled %d; torn %d, glued %d, blank lines %d\n",
              kEach, failEvery, run.present, run.oursFailed, run.oursLeftIn, run.failedButIn, run.lostOurs,
              run.lostFlock, run.lostOthers, run.doubled, run.census.fragments, run.census.glued, run.census.blank);
  return run;
}

// Our appends beside programs that append with flock or with nothing at all:
// nobody's line is lost, doubled or torn.
TEST_F(AppendFaults, MixedWritersLoseNoLine) {
  const MixedRun run = RunMixedWriters(Path("matnat.txt"), Path("results"), 0);
  EXPECT_EQ(run.present, 6 * 300);
  EXPECT_EQ(run.lostOurs + run.lostFlock + run.lostOthers + run.doubled, 0);
  EXPECT_EQ(run.census.fragments + run.census.glued, 0);
}

// The same while some of our syncs fail: a failed line of ours is gone (or
// stays, said so, where another program appended after it), our other lines
// are in once, nothing is torn, and no line of a program that locks with
// flock is lost. A program that takes no lock at all can still lose a line
// that it appends in the moment between our look at the file's end and our
// cut (no system call looks and cuts in one); that figure is printed.
TEST_F(AppendFaults, MixedWritersWhileOurSyncsFail) {
  const MixedRun run = RunMixedWriters(Path("matnat.txt"), Path("results"), 7);
  EXPECT_GT(run.oursFailed, 0);
  EXPECT_EQ(run.failedButIn, 0);
  EXPECT_EQ(run.lostOurs + run.lostFlock + run.doubled, 0);
  EXPECT_EQ(run.census.fragments + run.census.glued, 0);
}

}  // namespace
