// SPDX-License-Identifier: GPL-3.0-or-later
// The append on Windows (run under Wine): the diary at c:\matnat.txt, the
// Ctrl+Z rule and the line break before a fragment, the error codes, and a
// lock that another handle holds.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "quiz/diary_line.h"
#include "sys/diary_path.h"
#include "sys/sysutils.h"
#include "sys/textfile.h"
#include "sys/textfile_calls.h"
#include "append_cases.h"

namespace {

std::wstring Wide(const std::string& s) {
  const std::u16string u = FromUtf8(s);
  return std::wstring(u.begin(), u.end());
}

std::string ReadBytes(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<none>";
  std::string bytes;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
  CloseHandle(h);
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  CloseHandle(h);
}

void Remove(const std::string& path) {
  SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(Wide(path).c_str());
}

// Another handle on the file, holding an exclusive lock on all of it as
// another copy of the program would; INVALID_HANDLE_VALUE where that fails.
HANDLE HoldLockElsewhere(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED whole{};
  if (h != INVALID_HANDLE_VALUE && !LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

void ReleaseLock(HANDLE h) {
  OVERLAPPED whole{};
  UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
}

const std::string kLine = quiz::DiaryLine(u"21.12.2004", u"9:05:03", u"Иванов", u"Ваш балл 38", u"Молодец, так держать!");

class WindowsAppend : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
    std::u16string t(reinterpret_cast<const char16_t*>(tmp));
    dir_ = ToUtf8(t) + "matnat-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(Wide(dir_).c_str(), nullptr);
  }
  void TearDown() override {
    for (const char* name : {"\\a.txt", "\\ro.txt", "\\locked.txt"}) Remove(dir_ + name);
    RemoveDirectoryW(Wide(dir_ + "\\folder").c_str());
    RemoveDirectoryW(Wide(dir_).c_str());
    AppendLockWait() = std::chrono::milliseconds(2000);
  }
  std::string dir_;
};

}  // namespace

// The diary itself: c:\matnat.txt, created by the first press with exactly
// one line, in Windows-1251 with CR LF. The file is left there for the test
// script, which reads its bytes from outside.
TEST(WindowsDiary, FirstPressCreatesCMatnatWithOneLine) {
  const std::string path = DefaultDiaryPath();
  EXPECT_EQ(path, "c:\\matnat.txt");
  Remove(path);
  const AppendResult first = AppendToTextFile(path, kLine);
  EXPECT_TRUE(first);
  EXPECT_TRUE(first.Created);
  EXPECT_EQ(ReadBytes(path), kLine);
  EXPECT_EQ(kLine, "21.12.2004; 9:05:03; \xC8\xE2\xE0\xED\xEE\xE2, \xC2\xE0\xF8 \xE1\xE0\xEB\xEB 38. "
                   "\xCC\xEE\xEB\xEE\xE4\xE5\xF6, \xF2\xE0\xEA \xE4\xE5\xF0\xE6\xE0\xF2\xFC!\r\n");
  const AppendResult second = AppendToTextFile(path, kLine);
  EXPECT_TRUE(second);
  EXPECT_FALSE(second.Created);
  EXPECT_EQ(ReadBytes(path), kLine + kLine);
}

TEST_F(WindowsAppend, CtrlZRuleAndLineBreakBeforeAFragment) {
  for (const AppendCase& c : CtrlZAndFragmentCases(kLine)) {
    const std::string path = dir_ + "\\a.txt";
    WriteBytes(path, c.before);
    ASSERT_TRUE(AppendToTextFile(path, kLine));
    EXPECT_EQ(ReadBytes(path), c.after) << c.before.substr(0, 20);
  }
}

TEST_F(WindowsAppend, FilesThatCannotBeOpenedGive103AndStayAsTheyWere) {
  EXPECT_EQ(AppendToTextFile(dir_ + "\\missing\\matnat.txt", kLine).Code, 103);
  CreateDirectoryW(Wide(dir_ + "\\folder").c_str(), nullptr);
  EXPECT_EQ(AppendToTextFile(dir_ + "\\folder", kLine).Code, 103);
  // A file that another program keeps open for itself alone.
  const std::string held = dir_ + "\\ro.txt";
  WriteBytes(held, "kept\r\n");
  HANDLE alone = CreateFileW(Wide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(alone, INVALID_HANDLE_VALUE);
  EXPECT_EQ(AppendToTextFile(held, kLine).Code, 103);
  CloseHandle(alone);
  EXPECT_EQ(ReadBytes(held), "kept\r\n");
  try {
    AppendLine(dir_ + "\\missing\\matnat.txt", kLine);
    FAIL() << "no error raised";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"I/O error 103");
  }
}

// Another handle that holds the lock: the append waits a bounded time, then
// gives up with 103 and writes nothing; once the lock is free it writes.
TEST_F(WindowsAppend, LockHeldElsewhereGives103WithinTheWait) {
  const std::string path = dir_ + "\\locked.txt";
  WriteBytes(path, "old\r\n");
  HANDLE other = HoldLockElsewhere(path);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  AppendLockWait() = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const AppendResult r = AppendToTextFile(path, kLine);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.Code, 103);
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));  // the wait has its limit
  ReleaseLock(other);
  CloseHandle(other);
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  EXPECT_TRUE(AppendToTextFile(path, kLine));
  EXPECT_EQ(ReadBytes(path), "old\r\n" + kLine);
}

// A lock that another handle releases during the wait is taken then, long
// before the wait is over.
TEST_F(WindowsAppend, LockReleasedDuringTheWaitIsTaken) {
  const std::string path = dir_ + "\\locked.txt";
  WriteBytes(path, "old\r\n");
  HANDLE other = HoldLockElsewhere(path);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ReleaseLock(other);
  });
  const auto start = std::chrono::steady_clock::now();
  const AppendResult r = AppendToTextFile(path, kLine);
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  CloseHandle(other);
  EXPECT_TRUE(r) << r.Code;
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  EXPECT_EQ(ReadBytes(path), "old\r\n" + kLine);
}

TEST(WindowsDiary, ErrorCodesAreWindowsOwn) {
  EXPECT_EQ(EInOutError(ERROR_DISK_FULL).Message(), u"I/O error 112");
  EXPECT_EQ(EInOutError(ERROR_DISK_FULL, u"the line may be in the file").Message(), u"I/O error 112; the line may be in the file");
}
