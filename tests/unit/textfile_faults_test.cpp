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
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
    c.Lock = [this, real](int fd, int command, struct flock* l) {
      int r = 0;
      return Hook(command == F_OFD_SETLKW ? "lock" : "try lock", &r) ? r : real.Lock(fd, command, l);
    };
    c.SetFlags = [this, real](int fd, int flags) {
      int r = 0;
      return Hook("set flags", &r) ? r : real.SetFlags(fd, flags);
    };
    c.Flock = [this, real](int fd, int operation) {
      int r = 0;
      return Hook((operation & LOCK_NB) ? "try flock" : "flock", &r) ? r : real.Flock(fd, operation);
    };
    c.Fstatfs = [this, real](int fd, struct statfs* fs) {
      int r = 0;
      return Hook("fstatfs", &r) ? r : real.Fstatfs(fd, fs);
    };
    c.MountInfo = [this, real] {
      int r = 0;
      return Hook("mountinfo", &r) ? std::string() : real.MountInfo();
    };
    c.Seek = [this, real](int fd, off_t offset, int whence) -> off_t {
      int r = 0;
      return Hook("seek", &r) ? r : real.Seek(fd, offset, whence);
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
  std::string kept;   // what the Ctrl+Z rule keeps of `before`
};

const Situation kSituations[] = {
    {"a diary with lines", true, "old line\r\n", "old line\r\n" + kLine, "old line\r\n"},
    {"a Ctrl+Z and a tail", true, "old\r\n\x1A" "tail", "old\r\n" + kLine, "old\r\n"},
    {"a fragment at the end", true, "21.12.2004; 0", "21.12.2004; 0\r\n" + kLine, "21.12.2004; 0"},
    {"no file yet", false, "", kLine, ""},
    // As the Windows installer leaves it: never removed.
    {"an empty diary", true, "", kLine, ""},
};

// The file as the situation has it (none where there is none).
void PutInPlace(const std::string& path, const Situation& s) {
  unlink(path.c_str());
  if (s.exists) WriteFile(path, s.before);
}

// The system calls of an append that meets no fault in the situation; it
// must succeed and leave the old bytes and the line.
void CallsOfAPlainAppend(const std::string& path, const Situation& s, std::vector<std::string>* calls) {
  PutInPlace(path, s);
  {
    Seam clean;
    ASSERT_TRUE(AppendToTextFile(path, kLine));
    *calls = clean.calls;
  }
  ASSERT_EQ(ReadFile(path), s.after);
}

// Whether the folder's sync followed the line's own (a folder that cannot be
// opened cannot be synced, and that is no failure of the append).
bool FolderSyncedAfterTheLine(const std::vector<std::string>& calls) {
  const auto sync = std::find(calls.rbegin(), calls.rend(), "sync");
  return sync != calls.rend() && std::find(calls.rbegin(), sync, "open folder") != sync;
}

// Every system call of the append fails in turn, with an error, and writes
// also fall short and then find the disk full. Afterwards the file holds its
// old bytes (a new file is gone) when an error is reported, and the old bytes
// and exactly one whole line when success is.
TEST_F(AppendFaults, EveryCallFailingInTurnLeavesTheOldBytesOrOneWholeLine) {
  const std::string path = Path("matnat.txt");
  std::map<std::string, std::set<int>> reported;  // call -> codes seen
  for (const Situation& s : kSituations) {
    SCOPED_TRACE(s.what);
    std::vector<std::string> normal;
    ASSERT_NO_FATAL_FAILURE(CallsOfAPlainAppend(path, s, &normal));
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
        PutInPlace(path, s);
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
          EXPECT_TRUE(s.exists || FolderSyncedAfterTheLine(seam.calls)) << "a new file's folder was not synced";
        } else {
          EXPECT_EQ(now, s.exists ? s.before : "<none>");
          EXPECT_EQ(r.Left, AppendLeft::Nothing);
          const bool opening = normal[n] == "open";
          EXPECT_EQ(r.Code, opening ? 103 : f.error);
        }
      }
    }
  }
  // Only a failing close, a passing look at the path or at where our bytes
  // went let the line in; every other failure is reported.
  for (const auto& [call, codes] : reported) {
    std::printf("  %-12s ->", call.c_str());
    for (int c : codes) std::printf(" %d", c);
    std::printf("\n");
    if (call == "close" || call == "stat" || call == "open folder" || call == "seek") continue;
    EXPECT_EQ(codes.count(0), 0u) << call << " failed and success was reported";
  }
}

// Whether what a failed append left agrees with what its result says.
// `now` is the file's bytes, "<none>" when there is no file.
std::string Disagreement(const Situation& s, const AppendResult& r, const std::string& now) {
  if (r) return now == s.after ? "" : "success, yet the file is not old bytes and one line";
  const bool old = s.exists ? now == s.before : now == "<none>";
  const std::string_view file = now == "<none>" ? std::string_view() : std::string_view(now);
  switch (r.Left) {
    case AppendLeft::Nothing:
      return old ? "" : "a plain failure, yet the file is not its old bytes";
    case AppendLeft::Line:
      return now == s.after ? "" : "said the line may be in, yet the file is not old bytes and the line";
    case AppendLeft::PartOfLine:
      return file.starts_with(s.kept) && file.size() > s.kept.size() && std::string_view(s.after).starts_with(file) &&
                     now != s.after
                 ? ""
                 : "said a part of the line may be in, yet the file is not the kept bytes and a part";
    case AppendLeft::CutAtEndMark:
      // Cut at the Ctrl+Z, with part of its tail or all of it (whose sync failed).
      return s.before.size() > s.kept.size() && file.starts_with(s.kept) && std::string_view(s.before).starts_with(file)
                 ? ""
                 : "said the file was cut at its end mark, yet it is not";
    case AppendLeft::EmptyDiary:
      return !s.exists && now.empty() ? "" : "said an empty diary was left, yet the file is not a new empty one";
  }
  return "no such result";
}

// Every pair of faults: a first one on each call of the append (an error, or
// a short write followed by a full disk), and then an error on each call
// that follows it, the undo's among them. Afterwards either the file holds
// its old bytes and the error is plain, or the result says what may be
// there: the line, a part of it, or the file cut at its end mark.
TEST_F(AppendFaults, EveryPairOfFaultsLeavesTheOldBytesOrSaysWhatIsThere) {
  const std::string path = Path("matnat.txt");
  std::map<AppendLeft, int> outcomes;
  int runs = 0;
  for (const Situation& s : kSituations) {
    SCOPED_TRACE(s.what);
    std::vector<std::string> normal;
    ASSERT_NO_FATAL_FAILURE(CallsOfAPlainAppend(path, s, &normal));
    // The append with its first fault, then a second fault at call `second`
    // (-1: none); the calls it made.
    auto run = [&](std::size_t first, bool shortWrite, int second, AppendResult* r) {
      PutInPlace(path, s);
      Seam seam;
      seam.at = Seam::kEveryCall;
      seam.before = [&](const std::string&, int* result) {
        const int n = static_cast<int>(seam.calls.size()) - 1;
        if (shortWrite && n == static_cast<int>(first)) {
          *result = 7;  // a short write, and the next write finds the disk full
          return true;
        }
        const int full = static_cast<int>(first) + (shortWrite ? 1 : 0);
        if (n == full || n == second) {
          errno = shortWrite && n == full ? ENOSPC : EIO;
          *result = -1;
          return true;
        }
        return false;
      };
      *r = AppendToTextFile(path, kLine);
      return seam.calls;
    };
    for (std::size_t first = 0; first < normal.size(); ++first) {
      for (bool shortWrite : {false, true}) {
        if (shortWrite && normal[first] != "write") continue;
        AppendResult once;
        const std::vector<std::string> after = run(first, shortWrite, -1, &once);
        for (std::size_t second = first + (shortWrite ? 2 : 1); second < after.size(); ++second) {
          SCOPED_TRACE(std::to_string(first) + ": " + normal[first] + (shortWrite ? " short" : " EIO") + ", then " +
                       std::to_string(second) + ": " + after[second] + " EIO");
          AppendResult r;
          const std::vector<std::string> calls = run(first, shortWrite, static_cast<int>(second), &r);
          ++runs;
          ++outcomes[r.Left];
          const std::string now = Exists(path) ? ReadFile(path) : "<none>";
          EXPECT_EQ(Disagreement(s, r, now), "") << "file: \"" << now << "\"";
          EXPECT_TRUE(!r || s.exists || FolderSyncedAfterTheLine(calls)) << "a new file's folder was not synced";
        }
      }
    }
  }
  std::printf("  %d double faults: %d old bytes, %d line may be in, %d part of it, %d cut at the end mark, %d empty "
              "diary left\n",
              runs, outcomes[AppendLeft::Nothing], outcomes[AppendLeft::Line], outcomes[AppendLeft::PartOfLine],
              outcomes[AppendLeft::CutAtEndMark], outcomes[AppendLeft::EmptyDiary]);
  EXPECT_GT(outcomes[AppendLeft::Line], 0);
  EXPECT_GT(outcomes[AppendLeft::PartOfLine], 0);
  EXPECT_GT(outcomes[AppendLeft::CutAtEndMark], 0);
  EXPECT_GT(outcomes[AppendLeft::EmptyDiary], 0);
}

// The messages of an undo that fails, as the error box shows them (it adds
// the full stop), with what the file holds then.
TEST_F(AppendFaults, AnUndoThatFailsSaysWhatMayBeInTheFile) {
  const std::string path = Path("matnat.txt");
  const std::string ctrlZ = "old\r\n\x1A" + std::string(115, 't');  // 121 bytes, of which the rule keeps 5
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::pair<std::string, int>> faults;  // the n-th call of that name fails (a result > 0: falls short)
    std::u16string message;
    std::string after;
  };
  const Case cases[] = {
      {"the sync fails, then the cut", "old\r\n", {{"sync", -EIO}, {"truncate", -EIO}},
       u"I/O error 5; the line may be in the file", "old\r\n" + kLine},
      {"the folder's sync fails, then the cut", "", {{"sync folder", -EIO}, {"truncate", -EIO}},
       u"I/O error 5; the line may be in the file", kLine},
      {"a short write, then the cut", "old\r\n", {{"write", 7}, {"write", -ENOSPC}, {"truncate", -EIO}},
       u"I/O error 28; a part of the line may be in the file", "old\r\n" + kLine.substr(0, 7)},
      {"the write fails, then the tail's rewrite", ctrlZ, {{"write", -EIO}, {"write", -EIO}},
       u"I/O error 5; the file was cut at its end mark", "old\r\n"},
      {"the write fails, then the look before the tail goes back", ctrlZ, {{"write", -EIO}, {"fstat", -EIO}},
       u"I/O error 5; the file was cut at its end mark", "old\r\n"},
      {"the tail's rewrite falls short", ctrlZ, {{"write", -EIO}, {"write", 9}, {"write", -ENOSPC}},
       u"I/O error 5; the file was cut at its end mark", "old\r\n"},
      {"the tail's sync fails", ctrlZ, {{"write", -EIO}, {"sync", -EIO}},
       u"I/O error 5; the file was cut at its end mark", ctrlZ},
      {"the sync fails, the tail goes back", ctrlZ, {{"sync", -EIO}}, u"I/O error 5", ctrlZ},
      // A new diary that this press could not fill and then could not remove.
      {"a new file's sync fails, then the removal's look at the path", "", {{"sync", -EIO}, {"stat", -EIO}},
       u"I/O error 5; an empty diary was left", ""},
      {"a new file's sync fails, then its removal", "", {{"sync", -EIO}, {"unlink", -EACCES}},
       u"I/O error 5; an empty diary was left", ""},
      {"a new file's lock fails, then its removal", "", {{"lock", -EIO}, {"unlink", -EIO}},
       u"I/O error 5; an empty diary was left", ""},
      {"a new file's look at the path fails, then opening it again", "", {{"stat", -EIO}, {"open", -EIO}},
       u"I/O error 103; an empty diary was left", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    if (!c.before.empty()) WriteFile(path, c.before);
    Seam seam;
    seam.at = Seam::kEveryCall;
    std::size_t next = 0;
    // The faults come in order, each on the first call of its name after the previous one's.
    seam.before = [&](const std::string& call, int* result) {
      if (next >= c.faults.size() || call != c.faults[next].first) return false;
      const int r = c.faults[next++].second;
      if (r < 0) errno = -r;
      *result = r < 0 ? -1 : r;
      return true;
    };
    try {
      AppendLine(path, kLine);
      ADD_FAILURE() << "no error raised";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(next, c.faults.size()) << "not every fault was reached";
    EXPECT_EQ(Exists(path) ? ReadFile(path) : "<none>", c.after);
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
  EXPECT_EQ(r.Left, AppendLeft::Line);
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

// The same when that line is ended only after the look, just before our
// write: the line break in front of ours would make an empty line, so it
// goes again and ours follows the other's line directly. If writing ours
// anew fails, the other's line stays and ours is gone.
TEST_F(AppendFaults, ALineEndedAfterTheLookLeavesNoEmptyLine) {
  const std::string other = "other program's line\r\n";
  for (const bool rewriteFails : {false, true}) {
    SCOPED_TRACE(rewriteFails ? "writing anew fails" : "written anew");
    const std::string path = Path(rewriteFails ? "failing.txt" : "matnat.txt");
    WriteFile(path, "old\r\n");
    Seam seam;
    seam.at = Seam::kEveryCall;
    int stage = 0;
    seam.before = [&](const std::string& call, int* result) {
      if (call == "fstat" && stage == 0) {
        OtherWriter(path, other.substr(0, 9));  // the look sees it half-way
        stage = 1;
      } else if (call == "write" && stage == 1) {
        OtherWriter(path, other.substr(9));  // ended after the look
        stage = 2;
      } else if (call == "write" && stage == 2) {
        stage = 3;
        if (rewriteFails) {
          errno = EIO;
          *result = -1;
          return true;
        }
      }
      return false;
    };
    const AppendResult r = AppendToTextFile(path, kLine);
    EXPECT_EQ(stage, 3);
    if (rewriteFails) {
      EXPECT_EQ(r.Code, EIO);
      EXPECT_EQ(r.Left, AppendLeft::Nothing);
      EXPECT_EQ(ReadFile(path), "old\r\n" + other);
    } else {
      EXPECT_TRUE(r);
      EXPECT_EQ(ReadFile(path), "old\r\n" + other + kLine);
    }
  }
}

// Another program that holds a lock on `path` for `seconds`: a python
// program with fcntl's kind (lockf), or flock(1) with flock's. Ready once it
// holds the lock; it goes with the test.
class LockHolder {
 public:
  LockHolder(const std::string& kind, const std::string& path, const std::string& seconds) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      if (kind == "fcntl") {
        execlp("python3", "python3", "-c",
               "import fcntl, sys, time\n"
               "f = open(sys.argv[1], 'r+')\n"
               "fcntl.lockf(f, fcntl.LOCK_EX)\n"
               "print('locked', flush=True)\n"
               "time.sleep(float(sys.argv[2]))\n",
               path.c_str(), seconds.c_str(), nullptr);
      } else {
        execlp("flock", "flock", "--close", path.c_str(), "sh", "-c", ("echo locked; sleep " + seconds).c_str(), nullptr);
      }
      _exit(127);
    }
    close(out[1]);
    // Its word may come in more than one piece.
    std::string said;
    for (char c = 0; pid_ > 0 && said.size() < 16 && read(out[0], &c, 1) == 1 && c != '\n';) said += c;
    ready = said == "locked";
    if (!ready) std::printf("  the lock holder said \"%s\"\n", said.c_str());
    close(out[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool ready = false;

 private:
  pid_t pid_ = -1;
};

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A lock that another program holds for 5 s, of either kind: the append
// waits its time in the kernel's queue (2 s, here for fcntl's; shortened for
// flock's), then gives up with 103 and writes nothing.
TEST_F(AppendFaults, ALockHeldLongerThanTheWaitGives103AfterTheWait) {
  for (const auto& [kind, wait] : {std::pair{"fcntl", 2000}, std::pair{"flock", 300}}) {
    SCOPED_TRACE(kind);
    const std::string path = Path(std::string(kind) + ".txt");
    WriteFile(path, "old\r\n");
    LockHolder holder(kind, path, "5");
    ASSERT_TRUE(holder.ready);
    Seam seam;
    AppendLockWait() = std::chrono::milliseconds(wait);
    const auto start = std::chrono::steady_clock::now();
    const AppendResult r = AppendToTextFile(path, kLine);
    const long long waited = MillisecondsSince(start);
    std::printf("  %s lock held 5 s: error %d after %lld ms\n", kind, r.Code, waited);
    EXPECT_EQ(r.Code, 103);
    EXPECT_GE(waited, wait - 20);
    EXPECT_LT(waited, wait + 500);
    EXPECT_EQ(ReadFile(path), "old\r\n");
    EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), std::string(kind == std::string("fcntl") ? "lock" : "flock")), 1)
        << "the lock was polled, not waited for";
  }
}

// A lock released during the wait is taken at once.
TEST_F(AppendFaults, ALockReleasedDuringTheWaitIsTaken) {
  for (const char* kind : {"fcntl", "flock"}) {
    SCOPED_TRACE(kind);
    const std::string path = Path(std::string(kind) + ".txt");
    WriteFile(path, "old\r\n");
    LockHolder holder(kind, path, "0.3");
    ASSERT_TRUE(holder.ready);
    const auto start = std::chrono::steady_clock::now();
    const AppendResult r = AppendToTextFile(path, kLine);
    const long long waited = MillisecondsSince(start);
    EXPECT_TRUE(r) << r.Code;
    EXPECT_GE(waited, 150);
    EXPECT_LT(waited, 1500);
    EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
  }
}

// The wait ends by a signal of the append's timer, sent to the waiting
// thread even while another thread (here the main one, in a join) could
// take it; a wait that another signal interrupts goes on. Afterwards the
// signal's action is as it was, and none of it is pending.
TEST_F(AppendFaults, TheWaitEndsByATimerSignalToTheWaitingThread) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  struct sigaction before {};
  sigaction(SIGRTMIN + 3, nullptr, &before);
  Seam seam;
  AppendLockWait() = std::chrono::milliseconds(300);
  int waits = 0;
  bool interrupted = false;
  AppendCalls().Lock = [&](int, int command, struct flock*) {
    if (command == F_OFD_SETLK) {  // the last try after the deadline
      errno = EAGAIN;
      return -1;
    }
    EXPECT_EQ(command, F_OFD_SETLKW);
    ++waits;
    // As a wait in the kernel's queue that nobody ends; bounded here so that
    // a signal sent elsewhere fails the test instead of hanging it.
    const timespec bound{1, 500 * 1000 * 1000};
    interrupted = ppoll(nullptr, 0, &bound, nullptr) < 0 && errno == EINTR;
    errno = EINTR;
    return -1;
  };
  AppendResult r;
  long long waited = 0;
  std::thread appending([&] {
    const auto start = std::chrono::steady_clock::now();
    r = AppendToTextFile(path, kLine);
    waited = MillisecondsSince(start);
  });
  appending.join();
  EXPECT_EQ(r.Code, 103);
  EXPECT_TRUE(interrupted) << "the timer's signal did not reach the waiting thread";
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 1000);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(ReadFile(path), "old\r\n");
  struct sigaction after {};
  sigaction(SIGRTMIN + 3, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGRTMIN + 3));

  // Interrupted twice before the deadline by other signals, then granted.
  const TextFileCalls real = RealTextFileCalls();
  int calls = 0;
  AppendCalls().Lock = [&](int fd, int command, struct flock* l) {
    if (++calls <= 2) {
      errno = EINTR;
      return -1;
    }
    return real.Lock(fd, command, l);
  };
  EXPECT_TRUE(AppendToTextFile(path, kLine));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
}

// Where flock's locks are apart from fcntl's both are taken; on NFS and CIFS,
// where the kernel makes a flock a lock of fcntl's kind, only fcntl's,
// unless the mount keeps flock's on this machine. The mount is the file's
// own, found by its device in the mount table.
TEST_F(AppendFaults, FlockIsTakenWhereItIsApartFromFcntl) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  struct Case {
    const char* what;
    long type;  // 0: the real file system's
    const char* options;
    bool flock;
  };
  const Case cases[] = {
      {"this machine's file system", 0, "", true},
      {"NFS", 0x6969, "rw,vers=4.2,rsize=1048576,hard,proto=tcp,sec=sys", false},
      {"NFS, local_lock=none", 0x6969, "rw,vers=3,local_lock=none", false},
      {"NFS, local_lock=posix", 0x6969, "rw,vers=3,local_lock=posix", false},
      {"NFS, local_lock=flock", 0x6969, "rw,vers=3,local_lock=flock,addr=10.0.0.2", true},
      {"NFS, local_lock=all", 0x6969, "rw,vers=3,local_lock=all", true},
      {"CIFS", 0xFF534D42, "rw,vers=3.1.1,cache=strict,uid=0", false},
      {"CIFS, nobrl", 0xFF534D42, "rw,vers=3.1.1,nobrl,uid=0", true},
      {"SMB3", 0xFE534D42, "rw,vers=3.1.1", false},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seam seam;
    const TextFileCalls real = RealTextFileCalls();
    if (c.type != 0) {
      AppendCalls().Fstatfs = [&](int fd, struct statfs* fs) {
        const int r = real.Fstatfs(fd, fs);
        fs->f_type = c.type;
        return r;
      };
      // Another share first, mounted with flock's locks apart: only the
      // file's own mount counts.
      AppendCalls().MountInfo = [&] {
        return "30 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
               "41 30 0:999 / /mnt/other rw,relatime shared:9 - nfs srv:/other rw,vers=3,local_lock=flock,nobrl\n"
               "42 30 " + device + " / /mnt/share rw,relatime shared:10 - nfs srv:/export " + c.options + "\n";
      };
    }
    int flocks = 0;
    AppendCalls().Flock = [&](int fd, int operation) {
      ++flocks;
      return real.Flock(fd, operation);
    };
    ASSERT_TRUE(AppendToTextFile(path, kLine));
    expected += kLine;
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(flocks, c.flock ? 1 : 0);
  }
}

// A file system without flock answers it with EOPNOTSUPP (ENOLCK where it
// has no lock manager for it): no writer there takes one either, so the
// fcntl lock is enough and the line goes in.
TEST_F(AppendFaults, AFileSystemWithoutFlockTakesTheLine) {
  for (const int error : {EOPNOTSUPP, ENOLCK}) {
    SCOPED_TRACE(strerror(error));
    const std::string path = Path("noflock.txt");
    WriteFile(path, "old\r\n");
    Seam seam;
    int flocks = 0;
    AppendCalls().Flock = [&](int, int) {
      ++flocks;
      errno = error;
      return -1;
    };
    const AppendResult r = AppendToTextFile(path, kLine);
    EXPECT_TRUE(r) << "error " << r.Code;
    EXPECT_EQ(flocks, 1) << "this machine's file system takes a flock";
    EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
  }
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
  int gluedOurs = 0;  // glued lines with a line of `ours` in them
  std::vector<std::size_t> fragmentEnds;  // the file offsets where fragments stop
};

// `ours` tells the numbers of our own lines, where other programs' are there
// too (they may glue their own lines to each other).
Census Count(const std::string& bytes, const std::function<bool(int)>& ours = {}) {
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
      c.fragmentEnds.push_back(end);
    } else if (std::sscanf(text.c_str(), "line %d ", &n) == 1 && n >= 0 && text + "\r\n" == NumberedLine(n)) {
      ++c.whole;
    } else if (n >= 0 && NumberedLine(n).compare(0, text.size(), text) == 0) {
      ++c.fragments;
      c.fragmentEnds.push_back(end);
    } else if (std::string cut = text; n >= 0 && !cut.empty() && cut.back() == '\r' &&
                                       (cut.pop_back(), NumberedLine(n).compare(0, cut.size(), cut) == 0)) {
      ++c.fragments;  // a fragment, then the CR of a line break that a kill cut short
      c.fragmentEnds.push_back(end);
    } else {
      ++c.glued;
      bool withOurs = false;
      for (std::size_t at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1)) {
        int m = -1;
        if (std::sscanf(text.c_str() + at, "line %d ", &m) == 1 && ours && ours(m)) withOurs = true;
      }
      if (withOurs) ++c.gluedOurs;
      if (!ours || withOurs) std::printf("  not a line: \"%s\"\n", text.substr(0, 160).c_str());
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
// A kill stops a write only where a page of the file ends (the kernel
// copies page by page and looks for a fatal signal before each), so that is
// where every fragment ends.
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
  for (std::size_t end : c.fragmentEnds) EXPECT_EQ(end % 4096, 0u) << "a fragment ends at " << end;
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
  int present = 0, oursFailed = 0, oursBusy = 0, oursLeftIn = 0, lostOurs = 0, doubled = 0, failedButIn = 0;
  int lostFlock = 0;   // lines of the writers that take flock
  int lostFcntl = 0;   // lines of the writers that wait for fcntl's lock
  int lostOthers = 0;  // lines of the writers that take no lock
  Census census;

  void Add(const MixedRun& r) {
    present += r.present, oursFailed += r.oursFailed, oursBusy += r.oursBusy, oursLeftIn += r.oursLeftIn;
    lostOurs += r.lostOurs, doubled += r.doubled, failedButIn += r.failedButIn;
    lostFlock += r.lostFlock, lostFcntl += r.lostFcntl, lostOthers += r.lostOthers;
    census.whole += r.census.whole, census.fragments += r.census.fragments, census.glued += r.census.glued;
    census.blank += r.census.blank, census.gluedOurs += r.census.gluedOurs;
  }
};

constexpr int kMixedWriters = 8, kMixedLines = 300;

// Eight writers of 300 lines each: two of ours; two that take flock (which
// does not see an fcntl lock) and write each line in two parts; two that
// wait for fcntl's lock in the kernel's queue (F_SETLKW); two that take no
// lock. Each of our syncs numbered a multiple of `failEvery` fails (0: none
// does).
MixedRun RunMixedWriters(const std::string& path, const std::string& results, int failEvery) {
  enum Kind { kOurs, kFlock, kFcntl, kPlain };
  std::vector<pid_t> children;
  for (int w = 0; w < kMixedWriters; ++w) {
    const Kind kind = static_cast<Kind>(w % 4);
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
      for (int i = 0; i < kMixedLines; ++i) {
        const std::string line = NumberedLine(w * 100000 + i);
        if (kind == kOurs) {
          const AppendResult r = AppendToTextFile(path, line);
          out << i << ' '
              << (r                                ? "ok"
                  : r.Code == 103                  ? "busy"
                  : r.Left == AppendLeft::Nothing  ? "error"
                                                   : "maybe")
              << '\n';
          continue;
        }
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
        if (kind == kFlock) {
          flock(fd, LOCK_EX);
          const std::size_t half = line.size() / 2;
          (void)!write(fd, line.data(), half);
          usleep(20);
          (void)!write(fd, line.data() + half, line.size() - half);
        } else {
          if (kind == kFcntl) {
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            fcntl(fd, F_SETLKW, &whole);
          }
          (void)!write(fd, line.data(), line.size());
        }
        close(fd);
        out << i << " ok\n";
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
  run.census = Count(bytes, [](int n) { return n >= 0 && (n / 100000) % 4 == kOurs; });
  // Every line's start, also where other programs glued their lines to
  // each other.
  for (std::size_t at = bytes.find("line "); at != std::string::npos; at = bytes.find("line ", at + 1)) {
    int n = -1;
    if (std::sscanf(bytes.c_str() + at, "line %d ", &n) == 1) ++inFile[n];
  }
  for (int w = 0; w < kMixedWriters; ++w) {
    std::ifstream in(results + std::to_string(w));
    int i;
    std::string how;
    while (in >> i >> how) {
      const int count = inFile[w * 100000 + i];
      if (count > 1) ++run.doubled;
      if (how == "ok") {
        if (count == 1) ++run.present;
        else if (w % 4 == kOurs) ++run.lostOurs;
        else (w % 4 == kFlock ? run.lostFlock : w % 4 == kFcntl ? run.lostFcntl : run.lostOthers)++;
      } else {
        ++run.oursFailed;
        if (how == "busy") ++run.oursBusy;
        if (how == "maybe") ++run.oursLeftIn;
        else if (count > 0) ++run.failedButIn;
      }
    }
  }
  return run;
}

// Runs of the mixed writers: MATNAT_MIXED_RUNS of them (2 unless set), the
// sums printed.
MixedRun RunMixedWritersOften(const std::string& dir, int failEvery) {
  const char* set = std::getenv("MATNAT_MIXED_RUNS");
  const int runs = set ? std::max(1, std::atoi(set)) : 2;
  MixedRun sum;
  for (int r = 0; r < runs; ++r) {
    const std::string tag = std::to_string(r);
    sum.Add(RunMixedWriters(dir + "/mixed" + tag + ".txt", dir + "/results" + tag + "-", failEvery));
  }
  std::printf("  %d runs of %d writers x %d lines, every %d-th sync of ours failing: %d present; ours failed %d "
              "(%d with 103; %d left in, said so; %d in though reported gone); lost: %d of ours, %d of flock's, "
              "%d of fcntl's, %d of no lock's; doubled %d; torn %d, glued with ours %d (other programs' lines glued "
              "to each other %d), empty lines %d\n",
              runs, kMixedWriters, kMixedLines, failEvery, sum.present, sum.oursFailed, sum.oursBusy, sum.oursLeftIn,
              sum.failedButIn, sum.lostOurs, sum.lostFlock, sum.lostFcntl, sum.lostOthers, sum.doubled,
              sum.census.fragments, sum.census.gluedOurs, sum.census.glued - sum.census.gluedOurs, sum.census.blank);
  return sum;
}

// Our appends beside programs that append with flock (in two parts), that
// wait for fcntl's lock, or that take no lock at all: nobody's line is lost,
// doubled, torn or glued, no empty line comes between, and none of ours
// gives up on a lock that was only ever held a moment.
TEST_F(AppendFaults, MixedWritersLoseNoLine) {
  const MixedRun run = RunMixedWritersOften(dir_, 0);
  EXPECT_EQ(run.oursFailed, 0);
  EXPECT_EQ(run.oursBusy, 0);
  EXPECT_EQ(run.lostOurs + run.lostFlock + run.lostFcntl + run.lostOthers + run.doubled, 0);
  EXPECT_EQ(run.census.fragments, 0);
  EXPECT_EQ(run.census.gluedOurs, 0);
  EXPECT_EQ(run.census.blank, 0);
}

// The same while some of our syncs fail: a failed line of ours is gone (or
// stays, said so, where another program appended after it), our other lines
// are in once, nothing is torn, and no line of a program that locks is lost.
// A program that takes no lock at all can still lose a line that it appends
// in the moment between our look at the file's end and our cut (no system
// call looks and cuts in one); that figure is printed.
TEST_F(AppendFaults, MixedWritersWhileOurSyncsFail) {
  const MixedRun run = RunMixedWritersOften(dir_, 7);
  EXPECT_GT(run.oursFailed, 0);
  EXPECT_EQ(run.oursBusy, 0);
  EXPECT_EQ(run.failedButIn, 0);
  EXPECT_EQ(run.lostOurs + run.lostFlock + run.lostFcntl + run.doubled, 0);
  EXPECT_EQ(run.census.fragments, 0);
  EXPECT_EQ(run.census.gluedOurs, 0);
  EXPECT_EQ(run.census.blank, 0);
}

// A lock wait in the kernel's queue that nobody ends, standing in for the
// seam's Lock: it returns EINTR once a signal interrupts it, or after 1.5 s
// at the latest (so that a wake that never comes fails a test instead of
// hanging it). The last try after the deadline finds the lock held.
// `beforeWait` runs as the wait begins.
std::function<int(int, int, struct flock*)> AWaitThatNobodyEnds(std::function<void()> beforeWait = {}) {
  return [beforeWait](int, int command, struct flock*) {
    if (command == F_OFD_SETLKW) {
      if (beforeWait) beforeWait();
      const timespec bound{1, 500 * 1000 * 1000};
      ppoll(nullptr, 0, &bound, nullptr);
      errno = EINTR;
    } else {
      errno = EAGAIN;
    }
    return -1;
  };
}

// Sleeps until `until` whatever signals come meanwhile, as a process that is
// stopped (SIGSTOP) until then.
void StoppedUntil(std::chrono::steady_clock::time_point until) {
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Another program that holds a read lease on `path` (as a file server's
// opportunistic lock does): it gives the lease up `givesUpAfter` ms after
// the kernel asks for it (by SIGIO, when someone opens the file for
// writing), or never (a negative time).
class LeaseHolder {
 public:
  LeaseHolder(const std::string& path, int givesUpAfter) {
    int said[2];
    if (pipe(said) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);
      sigprocmask(SIG_BLOCK, &io, nullptr);  // the lease break's signal, taken below or never
      const int fd = open(path.c_str(), O_RDONLY);
      const char answer = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
      (void)!write(said[1], &answer, 1);
      if (givesUpAfter >= 0) {
        int sig = 0;
        sigwait(&io, &sig);
        usleep(static_cast<useconds_t>(givesUpAfter) * 1000);
        fcntl(fd, F_SETLEASE, F_UNLCK);
      }
      for (;;) pause();
    }
    close(said[1]);
    char answer = 0;
    held = pid_ > 0 && read(said[0], &answer, 1) == 1 && answer == 'y';
    close(said[0]);
  }
  ~LeaseHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  bool held = false;

 private:
  pid_t pid_ = -1;
};

// The kernel's time for a lease holder to give its lease up, in seconds.
int LeaseBreakTime() {
  std::ifstream in("/proc/sys/fs/lease-break-time");
  int seconds = -1;
  in >> seconds;
  return seconds;
}

// A lease that another program never gives up: the open does not wait for
// the kernel to break it (45 s by default), and the press gives 103 within
// its 2 s, the file as it was. A lease given up during the wait: the open
// is tried again and the line goes in.
TEST_F(AppendFaults, ALeaseNeverGivenUpGives103WithinTheBoundAndOneGivenUpLetsTheLineIn) {
  for (const int givesUpAfter : {-1, 300}) {
    SCOPED_TRACE(givesUpAfter);
    const std::string path = Path("matnat" + std::to_string(givesUpAfter) + ".txt");
    WriteFile(path, "old\r\n");
    LeaseHolder holder(path, givesUpAfter);
    if (!holder.held)
      GTEST_SKIP() << "no lease may be taken here (F_SETLEASE needs the file's owner or CAP_LEASE, and "
                      "fs.leases-enable = 1)";
    if (givesUpAfter < 0 && LeaseBreakTime() < 3) {
      std::printf("  fs.lease-break-time is %d s: the kernel breaks the lease within our bound; not tried\n",
                  LeaseBreakTime());
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    const AppendResult r = AppendToTextFile(path, kLine);
    const long long waited = MillisecondsSince(start);
    std::printf("  a lease %s: error %d after %lld ms\n", givesUpAfter < 0 ? "never given up" : "given up after 300 ms",
                r.Code, waited);
    if (givesUpAfter < 0) {
      EXPECT_EQ(r.Code, 103);
      EXPECT_GE(waited, 1990);
      EXPECT_LE(waited, 2500);
      EXPECT_EQ(ReadFile(path), "old\r\n");
    } else {
      EXPECT_TRUE(r) << r.Code;
      EXPECT_GE(waited, 280);
      EXPECT_LT(waited, 1500);
      EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
    }
  }
}

// A process stopped (SIGSTOP) in its lock wait while the other program's
// lock went, and continued past its deadline: its timer's signal has come
// meanwhile, and the last try after the deadline takes the lock that is free
// by then.
TEST_F(AppendFaults, AProcessStoppedPastItsDeadlineTakesTheLockFreedMeanwhile) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  LockHolder holder("fcntl", path, "0.4");
  ASSERT_TRUE(holder.ready);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AppendLockWait() = std::chrono::milliseconds(1000);
    const AppendResult r = AppendToTextFile(path, kLine);
    _exit(r ? 0 : r.Code == 103 ? 3 : 4);
  }
  std::this_thread::sleep_until(start + std::chrono::milliseconds(200));
  kill(child, SIGSTOP);
  std::this_thread::sleep_until(start + std::chrono::milliseconds(1500));
  kill(child, SIGCONT);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: 103 for a lock that had been free for a second";
  EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
}

// A lease given up during the wait: the open is tried again, opening never
// waits for a lease, and the line is written with O_NONBLOCK cleared.
TEST_F(AppendFaults, ALeaseGivenUpDuringTheWaitLetsTheLineIn) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  Seam seam;
  const TextFileCalls real = RealTextFileCalls();
  int refused = 0;
  bool opensWait = false, writesNonblocking = false;
  AppendCalls().Open = [&](const char* p, int flags, mode_t mode) {
    if (!(flags & O_DIRECTORY) && !(flags & O_NONBLOCK)) opensWait = true;
    if (!(flags & (O_CREAT | O_DIRECTORY)) && refused < 3) {
      ++refused;
      errno = EWOULDBLOCK;
      return -1;
    }
    return real.Open(p, flags, mode);
  };
  AppendCalls().Write = [&](int fd, const void* d, size_t n) {
    if (fcntl(fd, F_GETFL) & O_NONBLOCK) writesNonblocking = true;
    return real.Write(fd, d, n);
  };
  ASSERT_TRUE(AppendToTextFile(path, kLine));
  EXPECT_EQ(refused, 3);
  EXPECT_FALSE(opensWait) << "an open of the diary may wait for a lease";
  EXPECT_FALSE(writesNonblocking);
  EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
}

// A process stopped (SIGSTOP) past the deadline in its open or its lock
// wait, while the lease or the lock was given up: the last try after the
// deadline opens or locks, and the line goes in.
TEST_F(AppendFaults, AStopPastTheDeadlineStillTakesWhatIsFreeByThen) {
  for (const std::string stoppedIn : {"open", "lock"}) {
    SCOPED_TRACE(stoppedIn);
    const std::string path = Path(stoppedIn + ".txt");
    WriteFile(path, "old\r\n");
    Seam seam;
    AppendLockWait() = std::chrono::milliseconds(200);
    const TextFileCalls real = RealTextFileCalls();
    const auto start = std::chrono::steady_clock::now();
    bool stopped = false;
    AppendCalls().Open = [&](const char* p, int flags, mode_t mode) {
      if (stoppedIn == "open" && !(flags & (O_CREAT | O_DIRECTORY)) && !stopped) {
        stopped = true;
        StoppedUntil(start + std::chrono::milliseconds(400));
        errno = EWOULDBLOCK;
        return -1;
      }
      return real.Open(p, flags, mode);
    };
    AppendCalls().Lock = [&](int fd, int command, struct flock* l) {
      if (stoppedIn == "lock" && command == F_OFD_SETLKW && !stopped) {
        stopped = true;
        StoppedUntil(start + std::chrono::milliseconds(400));
        errno = EINTR;
        return -1;
      }
      return real.Lock(fd, command, l);
    };
    const AppendResult r = AppendToTextFile(path, kLine);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(r) << r.Code;
    EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
  }
}

// Two threads' presses at once: the second one's 2 s (here 300 ms) run from
// its own start, its wait for the first one's press included, whether the
// first one holds the file past the second one's bound or ends before it and
// leaves the second one a lock that nobody gives up.
TEST_F(AppendFaults, ASecondThreadsPressIsBoundedFromItsOwnStart) {
  for (const int holds : {1000, 150}) {
    SCOPED_TRACE(std::to_string(holds) + " ms");
    const std::string path = Path("matnat.txt");
    WriteFile(path, "old\r\n");
    Seam seam;
    AppendLockWait() = std::chrono::milliseconds(300);
    std::atomic<bool> waiting{false};
    const std::thread::id main = std::this_thread::get_id();
    const auto nobodyEnds = AWaitThatNobodyEnds();
    // The first press stays in its lock call for `holds` ms, then fails.
    AppendCalls().Lock = [&](int fd, int command, struct flock* l) {
      if (std::this_thread::get_id() == main) return nobodyEnds(fd, command, l);
      waiting = true;
      StoppedUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(holds));
      errno = EIO;
      return -1;
    };
    AppendResult first;
    std::thread firstPress([&] { first = AppendToTextFile(path, kLine); });
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    const AppendResult second = AppendToTextFile(path, kLine);
    const long long waited = MillisecondsSince(start);
    firstPress.join();
    EXPECT_EQ(first.Code, EIO);
    EXPECT_EQ(second.Code, 103);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 440) << "the second press's bound did not run from its own start";
    EXPECT_EQ(ReadFile(path), "old\r\n");
  }
}

// The timer's signal that comes just before the wait begins (handled while
// the thread still ran) wakes nothing; after the deadline the timer goes off
// again, and the wait ends soon all the same.
TEST_F(AppendFaults, AWakeThatCameJustBeforeTheWaitIsSentAgain) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  Seam seam;
  AppendLockWait() = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  AppendCalls().Lock = AWaitThatNobodyEnds([&] { StoppedUntil(start + std::chrono::milliseconds(250)); });
  const AppendResult r = AppendToTextFile(path, kLine);
  const long long waited = MillisecondsSince(start);
  EXPECT_EQ(r.Code, 103);
  EXPECT_LT(waited, 600) << "the wait was not woken again after the deadline";
}

// A file system without flock (it answers ENOLCK or EOPNOTSUPP) has no
// writers who take it either: the line goes in.
TEST_F(AppendFaults, NoFlockOnTheFileSystemLetsTheLineIn) {
  for (const int answer : {ENOLCK, EOPNOTSUPP}) {
    SCOPED_TRACE(strerror(answer));
    const std::string path = Path("matnat" + std::to_string(answer) + ".txt");
    WriteFile(path, "old\r\n");
    Seam seam;
    int flocks = 0;
    AppendCalls().Flock = [&](int, int) {
      ++flocks;
      errno = answer;
      return -1;
    };
    const AppendResult r = AppendToTextFile(path, kLine);
    EXPECT_TRUE(r) << r.Code;
    EXPECT_EQ(flocks, 1);
    EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
  }
}

// An append from a thread that blocks every signal still wakes its wait
// and gives 103 at the bound.
TEST_F(AppendFaults, AThreadThatBlocksSignalsStillEndsItsWaitAtTheBound) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  Seam seam;
  AppendLockWait() = std::chrono::milliseconds(300);
  AppendCalls().Lock = AWaitThatNobodyEnds();
  AppendResult r;
  long long waited = 0;
  std::thread appending([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const auto start = std::chrono::steady_clock::now();
    r = AppendToTextFile(path, kLine);
    waited = MillisecondsSince(start);
  });
  appending.join();
  EXPECT_EQ(r.Code, 103);
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 1000);
}

std::atomic<int> ownTicks{0};
extern "C" void OwnTick(int) { ++ownTicks; }

// A handler of the process's own on the real-time signal that the wait
// would take first: the wait takes another one, the process's handler is
// called all through the wait (a timer of the process's sends its signal
// every millisecond) and stays afterwards, and the wait still ends at its
// bound.
TEST_F(AppendFaults, TheProcesssOwnHandlerOnTheWakeSignalIsCalledDuringTheWait) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  const int own = SIGRTMIN + 3;
  struct sigaction tick {};
  tick.sa_handler = OwnTick;
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = SA_RESTART;
  struct sigaction saved {};
  ASSERT_EQ(sigaction(own, &tick, &saved), 0);
  sigevent toProcess{};
  toProcess.sigev_notify = SIGEV_SIGNAL;
  toProcess.sigev_signo = own;
  timer_t timer{};
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &toProcess, &timer), 0);
  itimerspec every{{0, 1000 * 1000}, {0, 1000 * 1000}};
  timer_settime(timer, 0, &every, nullptr);
  int ticksInWait = 0;
  {
    Seam seam;
    AppendLockWait() = std::chrono::milliseconds(300);
    const auto lock = AWaitThatNobodyEnds();
    int before = -1;
    AppendCalls().Lock = [&](int fd, int command, struct flock* l) {
      if (before < 0) before = ownTicks;
      const int r = lock(fd, command, l);
      const int e = errno;
      ticksInWait = ownTicks - before;
      errno = e;
      return r;
    };
    const auto start = std::chrono::steady_clock::now();
    const AppendResult r = AppendToTextFile(path, kLine);
    const long long waited = MillisecondsSince(start);
    EXPECT_EQ(r.Code, 103);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 1000);
  }
  timer_delete(timer);
  struct sigaction after {};
  sigaction(own, nullptr, &after);
  sigaction(own, &saved, nullptr);
  std::printf("  the process's own handler was called %d times during a 300 ms wait\n", ticksInWait);
  EXPECT_GE(ticksInWait, 100);
  EXPECT_EQ(after.sa_handler, &OwnTick);
}

// A line of 200 KB, so that a write takes long enough for a signal to come
// in the middle of it, where the kernel would stop it at a page boundary.
std::string LongLine(int n) {
  std::string line = "line " + std::to_string(n) + " ";
  line.resize(200 * 1024 - 2, static_cast<char>('a' + n % 26));
  return line + "\r\n";
}

// Each signal whose default ends the process, sent from outside at random
// moments to a child that appends long lines in a loop: the child ends by
// that signal, and the file holds whole lines only. The lines are not synced
// here, so that the child spends its time in the writes.
TEST_F(AppendFaults, EverySignalThatWouldEndTheProcessWaitsForTheWholeLine) {
  std::vector<std::pair<int, std::string>> signals = {
      {SIGTERM, "TERM"}, {SIGINT, "INT"},       {SIGHUP, "HUP"},   {SIGQUIT, "QUIT"}, {SIGALRM, "ALRM"},
      {SIGUSR1, "USR1"}, {SIGUSR2, "USR2"},     {SIGPIPE, "PIPE"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},
      {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"},     {SIGIO, "IO"},     {SIGPWR, "PWR"},   {SIGSTKFLT, "STKFLT"},
      {SIGABRT, "ABRT"}, {SIGRTMIN, "RTMIN"}, {SIGRTMIN + 3, "RTMIN+3"}, {SIGRTMAX, "RTMAX"}};
  constexpr int kRounds = 6;
  std::mt19937 random(20041221);
  const std::size_t length = LongLine(0).size();
  int inTheMiddle = 0, total = 0;
  for (const auto& [sig, name] : signals) {
    SCOPED_TRACE("SIG" + name);
    for (int round = 0; round < kRounds; ++round) {
      const std::string path = Path("long.txt");
      unlink(path.c_str());
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::signal(sig, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        AppendCalls().Fdatasync = [](int) { return 0; };
        AppendCalls().Fsync = [](int) { return 0; };
        for (int i = 0; i < 100000; ++i) AppendToTextFile(path, LongLine(i));
        _exit(0);
      }
      // Once the child writes, after a random while, and as soon as a line
      // is seen half-way in (the length grows page by page during a write).
      struct stat st {};
      for (int spin = 0; spin < 2000 && (stat(path.c_str(), &st) != 0 || st.st_size == 0); ++spin) usleep(1000);
      usleep(std::uniform_int_distribution<useconds_t>(0, 1000)(random));
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      while (stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) % length == 0 &&
             std::chrono::steady_clock::now() < giveUp) {
      }
      kill(child, sig);
      const bool halfWay = static_cast<std::size_t>(st.st_size) % length != 0;
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
      const std::string bytes = ReadFile(path);
      ++total;
      if (halfWay) ++inTheMiddle;
      ASSERT_EQ(bytes.size() % length, 0u) << "a fragment of " << bytes.size() % length << " bytes at the end";
      for (std::size_t at = 0, n = 0; at < bytes.size(); at += length, ++n)
        ASSERT_EQ(bytes.compare(at, length, LongLine(static_cast<int>(n))), 0) << "line " << n << " is not whole";
    }
  }
  unlink(Path("long.txt").c_str());
  std::printf("  %d signals sent, %d while a line was half-way in\n", total, inTheMiddle);
}

std::atomic<int> ownUsr1{0};
extern "C" void OwnUsr1(int) { ++ownUsr1; }

// Signals that the process handles or ignores itself are no business of the
// append's: during the write a handler of its own is called as always, an
// ignored signal stays ignored, and both actions are as they were after.
TEST_F(AppendFaults, SignalsThatTheProcessHandlesOrIgnoresAreLeftToIt) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  struct sigaction own {};
  own.sa_handler = OwnUsr1;
  sigemptyset(&own.sa_mask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction savedUsr1 {}, savedUsr2 {};
  ASSERT_EQ(sigaction(SIGUSR1, &own, &savedUsr1), 0);
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &savedUsr2), 0);
  ownUsr1 = 0;
  int calledDuringTheWrite = -1;
  {
    Seam seam;
    const TextFileCalls real = RealTextFileCalls();
    AppendCalls().Fdatasync = [&](int fd) {
      kill(getpid(), SIGUSR1);
      kill(getpid(), SIGUSR2);
      calledDuringTheWrite = ownUsr1;
      return real.Fdatasync(fd);
    };
    EXPECT_TRUE(AppendToTextFile(path, kLine));
  }
  struct sigaction usr1 {}, usr2 {};
  sigaction(SIGUSR1, &savedUsr1, &usr1);
  sigaction(SIGUSR2, &savedUsr2, &usr2);
  EXPECT_EQ(calledDuringTheWrite, 1) << "the process's own handler was not called at once";
  EXPECT_EQ(ownUsr1, 1);
  EXPECT_EQ(usr1.sa_handler, &OwnUsr1);
  EXPECT_EQ(usr2.sa_handler, SIG_IGN);
  EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
}

// A signal held while the thread that appends blocks it, and another thread
// of the process does not: sent anew to the process once the line is in, it
// ends the process through that other thread, as it would have without the
// append.
TEST_F(AppendFaults, AHeldSignalThatTheAppendingThreadBlocksStillEndsTheProcess) {
  const std::string path = Path("matnat.txt");
  WriteFile(path, "old\r\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGTERM, SIG_DFL);
    std::thread([] {
      for (;;) pause();
    }).detach();
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    Seam seam;
    const TextFileCalls real = RealTextFileCalls();
    AppendCalls().Fdatasync = [real](int fd) {
      kill(getpid(), SIGTERM);
      usleep(20 * 1000);  // the other thread takes it meanwhile
      return real.Fdatasync(fd);
    };
    AppendToTextFile(path, kLine);
    usleep(500 * 1000);
    _exit(3);  // not reached: the signal ends the process once the append is done
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(ReadFile(path), "old\r\n" + kLine);
}

// A fault on the look at the path of a file that this press has just
// created: the press opens it again, now as an existing file, and still
// syncs its folder.
TEST_F(AppendFaults, ANewFileOpenedAgainAfterAFaultHasItsFolderSynced) {
  const std::string path = Path("matnat.txt");
  Seam seam;
  seam.at = Seam::kEveryCall;
  bool failed = false;
  seam.before = [&](const std::string& call, int* result) {
    if (call != "stat" || failed) return false;
    failed = true;
    errno = EIO;
    *result = -1;
    return true;
  };
  const AppendResult r = AppendToTextFile(path, kLine);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(r) << r.Code;
  EXPECT_TRUE(r.Created);
  EXPECT_EQ(ReadFile(path), kLine);
  const auto second = std::find(seam.calls.begin(), seam.calls.end(), "stat");
  EXPECT_NE(std::find(second, seam.calls.end(), "sync folder"), seam.calls.end()) << "the new file's folder was not synced";
}

// Another program that locks the file that this press has just created, and
// holds the lock past the bound: the file stays (that program may be writing
// to it), and the message says that an empty diary was left.
TEST_F(AppendFaults, ANewFileThatAnotherProgramKeepsLockedIsLeftAndSaidSo) {
  const std::string path = Path("matnat.txt");
  Seam seam;
  AppendLockWait() = std::chrono::milliseconds(200);
  AppendCalls().Lock = AWaitThatNobodyEnds();
  try {
    AppendLine(path, kLine);
    ADD_FAILURE() << "no error raised";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"I/O error 103; an empty diary was left");
  }
  EXPECT_EQ(Exists(path) ? ReadFile(path) : "<none>", "");
}

}  // namespace
