// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a diary without waiting for anyone or standing in anyone's way, on
// both platforms (the Windows branch under Wine).

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "sys/file_read.h"

namespace fs = std::filesystem;

namespace {

class FileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("matnat-read-" + std::to_string(stamp));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // A path as ReadOnlyFile takes it: UTF-8 (the names' bytes on Linux).
  std::string Path(const char8_t* name) const {
    const std::u8string u = (dir_ / fs::path(name)).u8string();
    return std::string(u.begin(), u.end());
  }
  static void Write(const std::string& path, const std::string& bytes, bool append = false) {
    std::ofstream out(fs::path(std::u8string(path.begin(), path.end())),
                      std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
  }

  fs::path dir_;
};

std::string ReadAt(const ReadOnlyFile& f, std::int64_t offset, std::size_t size) {
  std::string out(size, '\0');
  const std::int64_t n = f.ReadAt(offset, out.data(), size);
  if (n < 0) return "error " + std::to_string(-n);
  out.resize(std::size_t(n));
  return out;
}

}  // namespace

TEST_F(FileRead, ReadsAnyPartOfARegularFile) {
  const std::string path = Path(u8"дневник.txt");
  Write(path, "0123456789");
  ReadOnlyFile f;
  ASSERT_EQ(f.Open(path), 0);
  FileInfo info;
  ASSERT_EQ(f.Info(info), 0);
  EXPECT_EQ(info.Type, FileInfo::Kind::Regular);
  EXPECT_EQ(info.Size, 10);
  const std::int64_t now = std::int64_t(std::time(nullptr));
  EXPECT_NEAR(double(info.ModifiedNs / 1000000000), double(now), 120.0) << "modified now, in ns since 1970";
  const struct {
    std::int64_t offset;
    std::size_t size;
    const char* bytes;
  } cases[] = {{0, 10, "0123456789"}, {3, 4, "3456"}, {8, 10, "89"}, {10, 4, ""}, {50, 4, ""}};
  for (const auto& c : cases) EXPECT_EQ(ReadAt(f, c.offset, c.size), c.bytes) << c.offset;

  // Appended while open: the same handle sees it.
  Write(path, "ab", true);
  ASSERT_EQ(f.Info(info), 0);
  EXPECT_EQ(info.Size, 12);
  EXPECT_EQ(ReadAt(f, 9, 8), "9ab");
}

TEST_F(FileRead, IdentityTellsFilesApartAndPathsToOneFileTogether) {
  const std::string a = Path(u8"a.txt"), b = Path(u8"b.txt");
  Write(a, "a");
  Write(b, "b");
  ReadOnlyFile fa, fb;
  ASSERT_EQ(fa.Open(a), 0);
  ASSERT_EQ(fb.Open(b), 0);
  FileInfo ia, ib, byPath;
  ASSERT_EQ(fa.Info(ia), 0);
  ASSERT_EQ(fb.Info(ib), 0);
  ASSERT_EQ(InfoOfPath(a, byPath), 0);
  EXPECT_EQ(ia.Device, byPath.Device);
  EXPECT_EQ(ia.Node, byPath.Node);
  EXPECT_EQ(ia.Device, ib.Device);
  EXPECT_NE(ia.Node, ib.Node);
}

// The viewer never stands in the way of the drill or of the teacher's file
// manager: while it holds the file open, the file can be appended to,
// renamed and deleted.
TEST_F(FileRead, AnOpenFileCanStillBeAppendedRenamedAndDeleted) {
  const std::string path = Path(u8"matnat.txt"), moved = Path(u8"moved.txt");
  Write(path, "line\r\n");
  ReadOnlyFile f;
  ASSERT_EQ(f.Open(path), 0);
  Write(path, "more\r\n", true);
  EXPECT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  EXPECT_EQ(std::remove(moved.c_str()), 0);
  EXPECT_EQ(ReadAt(f, 0, 100), "line\r\nmore\r\n") << "the open handle reads on";
}

TEST_F(FileRead, WhatCannotBeReadSaysWhy) {
  ReadOnlyFile f;
  EXPECT_EQ(f.Open(Path(u8"missing.txt")), ENOENT);
  EXPECT_FALSE(f.IsOpen());
  FileInfo info;
  EXPECT_EQ(InfoOfPath(Path(u8"missing.txt"), info), ENOENT);
  EXPECT_EQ(f.Open(Path(u8"missing/matnat.txt")), ENOENT);

  // A folder opens (so that it can be told apart) and says what it is.
  const std::string folder = Path(u8"folder");
  fs::create_directory(fs::path(std::u8string(folder.begin(), folder.end())));
  ASSERT_EQ(f.Open(folder), 0);
  ASSERT_EQ(f.Info(info), 0);
  EXPECT_EQ(info.Type, FileInfo::Kind::Directory);
}

#if defined(_WIN32)
// A device is no regular file: it opens at once and says so.
TEST_F(FileRead, ADeviceIsNoRegularFile) {
  ReadOnlyFile f;
  ASSERT_EQ(f.Open("NUL"), 0);
  FileInfo info;
  ASSERT_EQ(f.Info(info), 0);
  EXPECT_EQ(info.Type, FileInfo::Kind::Other);
}
#else
// A FIFO opens without waiting for a writer; it and the endless devices are
// no regular files.
TEST_F(FileRead, AFifoOrADeviceIsNoRegularFileAndOpensAtOnce) {
  const std::string fifo = Path(u8"fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/urandom")}) {
    ReadOnlyFile f;
    ASSERT_EQ(f.Open(path), 0) << path;
    FileInfo info;
    ASSERT_EQ(f.Info(info), 0);
    EXPECT_EQ(info.Type, FileInfo::Kind::Other) << path;
  }
}
#endif
