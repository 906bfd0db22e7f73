// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sys/diary_path.h"
#include "sys/sysutils.h"
#include "sys/textfile.h"
#include "append_cases.h"
#include "files.h"

namespace {

// Checks on Linux how lines are appended to a text file: the cut at a Ctrl+Z, the result codes,
// and that a failed append leaves the old bytes in place. The fixture's tests mostly write a
// file's starting bytes, append, then compare the code and the bytes read back. AppendToTextFile
// reports failure in its result, while AppendLine raises EInOutError. Tests that need a small or
// read-only disk mount a tmpfs and skip where they may not; mounts_ carries each mount to
// TearDown. The last test covers the default diary path.
class TempDir : public ScratchDir {
 protected:
  void TearDown() override {
    // Mounts go before the base teardown, because a folder that is still a mount point cannot be
    // removed. MNT_DETACH detaches even a mount with files still open.
    for (const std::string& m : mounts_) umount2(m.c_str(), MNT_DETACH);
    ScratchDir::TearDown();
  }

  // A tmpfs of `size` bytes at a new folder, or "" where mounting is not allowed.
  std::string MountTmpfs(const std::string& name, const char* options) {
    const std::string at = Path(name);
    mkdir(at.c_str(), 0755);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return {};
    // Recorded only after the mount succeeded, so TearDown unmounts nothing else.
    mounts_.push_back(at);
    return at;
  }

  std::vector<std::string> mounts_;
};

const std::string kLine = "21.12.2004; 09:05:03; Ivanov, Vash ball 38. Molodec!\r\n";

}  // namespace

TEST_F(TempDir, NewFileHoldsExactlyOneLineAndTwoPressesTwo) {
  const std::string path = Path("matnat.txt");
  const AppendResult first = AppendToTextFile(path, kLine);
  EXPECT_TRUE(first);
  EXPECT_TRUE(first.Created);
  EXPECT_EQ(ReadFile(path), kLine);
  const AppendResult second = AppendToTextFile(path, kLine);
  EXPECT_TRUE(second);
  EXPECT_FALSE(second.Created);
  EXPECT_EQ(ReadFile(path), kLine + kLine);
}

TEST_F(TempDir, CtrlZWithinTheLastBlockIsCutAndFragmentsAreEnded) {
  for (const AppendCase& c : CtrlZAndFragmentCases(kLine)) {
    const std::string path = Path("ctrlz.txt");
    WriteFile(path, c.before);
    ASSERT_TRUE(AppendToTextFile(path, kLine));
    EXPECT_EQ(ReadFile(path), c.after) << c.before.substr(0, 20);
  }
}

TEST_F(TempDir, CutLeavesNothingOfALongerTail) {
  // The new line is shorter than what followed the Ctrl+Z: the rest goes.
  const std::string path = Path("short.txt");
  // The mark sits at offset 3 of 104 bytes, so it falls within the last 128. The result is 7 bytes
  // long, and any z left over would show a missing truncation.
  WriteFile(path, "x\r\n\x1A" + std::string(100, 'z'));
  ASSERT_TRUE(AppendToTextFile(path, "ab\r\n"));
  EXPECT_EQ(ReadFile(path), "x\r\nab\r\n");
}

TEST_F(TempDir, FilesThatCannotBeOpenedGiveError103AndStayAsTheyWere) {
  // A missing folder, and a path that is a folder.
  EXPECT_EQ(AppendToTextFile(Path("missing/matnat.txt"), kLine).Code, 103);
  // The failed append must not create the folder either.
  EXPECT_FALSE(Exists(Path("missing")));
  mkdir(Path("folder").c_str(), 0755);
  EXPECT_EQ(AppendToTextFile(Path("folder"), kLine).Code, 103);

  try {
    AppendLine(Path("missing/matnat.txt"), kLine);
    FAIL() << "no error raised";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"I/O error 103");
  }
}

TEST_F(TempDir, ReadOnlyFileSystem) {
  const std::string at = MountTmpfs("ro", "size=64k");
  if (at.empty()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  const std::string path = at + "/matnat.txt";
  // Written while the mount still takes writes; the remount below keeps the contents.
  WriteFile(path, "kept\r\n");
  ASSERT_EQ(mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0) << strerror(errno);
  EXPECT_EQ(AppendToTextFile(path, kLine).Code, 103);
  EXPECT_EQ(AppendToTextFile(at + "/new.txt", kLine).Code, 103);
  EXPECT_EQ(ReadFile(path), "kept\r\n");
  EXPECT_FALSE(Exists(at + "/new.txt"));
}

TEST_F(TempDir, FullDiskLeavesTheFileAsItWas) {
  const std::string at = MountTmpfs("full", "size=64k");
  if (at.empty()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  const std::string path = at + "/matnat.txt";
  // Ten bytes short of a page: the line starts in the page the file has and
  // then needs a page the disk no longer has, so the write falls short.
  const std::string before = std::string(4096 - 12, 'a') + "\x1A" "0123456789\r";
  WriteFile(path, before);
  {
    std::ofstream filler(at + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    // Writes blocks until the stream fails, which means the tmpfs is full. The file under test
    // came first, so it already has its page.
    while (filler.write(block.data(), block.size())) {
    }
  }
  const AppendResult r = AppendToTextFile(path, kLine + kLine);
  EXPECT_EQ(r.Code, ENOSPC);
  // The cut tail, Ctrl+Z included, has to come back, not just the old length.
  EXPECT_EQ(ReadFile(path), before);
  try {
    AppendLine(path, kLine);
    FAIL() << "no error raised";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"I/O error " + IntToStr(ENOSPC));
  }
  EXPECT_EQ(ReadFile(path), before);
}

// Sets or clears a file's append-only attribute (chattr +a); false where
// that may not be done (it needs CAP_LINUX_IMMUTABLE and a file system that
// keeps the attribute).
bool SetAppendOnly(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read first so that only the append-only bit changes; if reading fails,
  // the && below skips the write.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// An append-only file takes lines, but with an end mark in its last 128
// bytes the cut cannot be made: every press gives "I/O error 1" (EPERM) and
// the file keeps its bytes.
TEST_F(TempDir, AppendOnlyFileWithAnEndMarkGivesError1AndLosesNothing) {
  const std::string plain = Path("plain.txt"), marked = Path("marked.txt");
  const std::string before = "old\r\n\x1A" "tail";
  // Both files get their contents before the attribute is set, since an append-only file can no
  // longer be overwritten.
  WriteFile(plain, "old\r\n");
  WriteFile(marked, before);
  if (!SetAppendOnly(plain, true) || !SetAppendOnly(marked, true))
    GTEST_SKIP() << "the append-only attribute may not be set here: " << strerror(errno);
  // Clears the attribute however the test body ends, before TearDown runs: an append-only file
  // cannot be deleted.
  struct Clear {
    std::vector<std::string> paths;
    ~Clear() {
      for (const std::string& p : paths) SetAppendOnly(p, false);
    }
  } clear{{plain, marked}};
  EXPECT_TRUE(AppendToTextFile(plain, kLine));
  EXPECT_EQ(ReadFile(plain), "old\r\n" + kLine);
  for (int press = 0; press < 2; ++press) {
    try {
      AppendLine(marked, kLine);
      // Unlike FAIL, this does not leave the test, so the bytes are still compared and the second
      // press still runs.
      ADD_FAILURE() << "no error raised";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), u"I/O error 1");
    }
    EXPECT_EQ(ReadFile(marked), before);
  }
}

TEST_F(TempDir, DeviceThatIsAlwaysFull) {
  EXPECT_EQ(AppendToTextFile("/dev/full", kLine).Code, ENOSPC);
}

TEST_F(TempDir, FileSizeLimitCutsTheShortWriteBack) {
  const std::string path = Path("limited.txt");
  const std::string before = "first line\r\n";
  WriteFile(path, before);
  // The limit is set in a child because it holds for the whole process, and a lowered hard limit
  // cannot be raised again without privilege.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ would kill the child; when ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(before.size() + 20), static_cast<rlim_t>(before.size() + 20)};
    setrlimit(RLIMIT_FSIZE, &lim);
    const AppendResult r = AppendToTextFile(path, kLine);  // longer than 20 bytes
    // _exit skips the fixture's teardown in the child, which shares the scratch folder with the
    // parent.
    _exit(r.Code == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the append did not report EFBIG";
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(TempDir, ManyProcessesNeverInterleave) {
  constexpr int kProcesses = 32, kLines = 200;
  const std::string path = Path("shared.txt");
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kLines; ++i) {
        // Lines of differing lengths, so a torn or interleaved one shows.
        const std::string line = "process " + std::to_string(p) + " line " + std::to_string(i) + " " +
                                 std::string(static_cast<std::size_t>(10 + (p * 7 + i) % 90), 'a' + p % 26) + "\r\n";
        if (!AppendToTextFile(path, line)) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  // All writers must have ended before the file is read and counted.
  for (pid_t c : children) {
    int status = 0;
    waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(ReadFile(path));
  std::vector<int> seen(kProcesses, 0);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    int p = -1, i = -1;
    char rest[256] = {};
    // %255s stops at white space, so the CR is not in rest. The longest run of letters is 99, well
    // inside the buffer.
    ASSERT_EQ(std::sscanf(line.c_str(), "process %d line %d %255s", &p, &i, rest), 3) << line;
    ASSERT_TRUE(p >= 0 && p < kProcesses);
    // seen[p] is the next number due from process p, so a lost or repeated line shows here as well
    // as a swapped one.
    EXPECT_EQ(i, seen[p]) << "lines of process " << p << " out of order";
    ++seen[p];
    // Rebuilt from the numbers just read: p = 3, i = 50 gives 10 + 71 % 90 = 81 letters d.
    const std::string expected = std::string(static_cast<std::size_t>(10 + (p * 7 + i) % 90), 'a' + p % 26) + "\r";
    EXPECT_EQ(std::string(rest) + "\r", expected);
    EXPECT_EQ(line.back(), '\r');
  }
  EXPECT_EQ(count, kProcesses * kLines);
}

TEST(DiaryPath, HomeFolderOrPasswordDatabase) {
  const char* saved = std::getenv("HOME");
  // Copied because the setenv calls below may invalidate the pointer from getenv.
  const std::string home = saved ? saved : "";
  setenv("HOME", "/tmp/pupil", 1);
  EXPECT_EQ(DefaultDiaryPath(), "/tmp/pupil/matnat.txt");
  // A slash at the end of HOME must not be doubled.
  setenv("HOME", "/tmp/pupil/", 1);
  EXPECT_EQ(DefaultDiaryPath(), "/tmp/pupil/matnat.txt");
  unsetenv("HOME");
  // Without HOME the folder comes from the user's password entry.
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(DefaultDiaryPath(), std::string(pw->pw_dir) + (std::string(pw->pw_dir).ends_with('/') ? "" : "/") + "matnat.txt");
  if (saved) setenv("HOME", home.c_str(), 1);
}
