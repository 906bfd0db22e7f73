// SPDX-License-Identifier: GPL-3.0-or-later
// Following diary files: what each refresh reads, the same file under two
// paths, and changes seen while the viewer runs; the rows' array and the
// threads that read them.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../unit/append_cases.h"
#include "quiz/diary_line.h"
#include "support.h"
#include "sys/file_read.h"
#include "sys/textfile.h"
#include "viewer/diary_library.h"
#include "viewer/diary_source.h"
#include "viewer/row_array.h"

using viewer::DiaryLibrary;
using viewer::DiarySource;
using namespace viewer_test;

namespace {

using Change = DiarySource::Change;

QStringList Names(const DiarySource& s) {
  QStringList names;
  for (const quiz::DiaryEntry& e : s.Entries()) names << QString::fromStdU16String(e.Readable ? e.Name : e.Text);
  return names;
}

QList<int> Lines(const DiarySource& s) {
  QList<int> lines;
  for (const quiz::DiaryEntry& e : s.Entries()) lines << e.Line;
  return lines;
}

const QString kDay = QStringLiteral("22.12.2026");
const QString kTime = QStringLiteral("10:00:00");

}  // namespace

// Each step changes the file on disk as a writer would; each refresh after it
// must read exactly what is there now. First the file grows.
// The fingerprint kept of bytes not held: the same bytes give the same value
// however they are handed in, and a byte changed anywhere gives another.
TEST(Fingerprint, TheSameBytesInAnyPiecesAndNoneOther) {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 13);
  viewer::Fingerprint whole;
  whole.Add(bytes.data(), bytes.size());
  for (std::size_t piece : {1u, 3u, 8u, 31u, 33u, 500u}) {
    viewer::Fingerprint cut;
    for (std::size_t at = 0; at < bytes.size(); at += piece) cut.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(cut.Value(), whole.Value()) << piece;
  }
  for (std::size_t at : {0u, 7u, 8u, 31u, 32u, 500u, 998u, 999u}) {
    std::string changed = bytes;
    changed[at] = char(changed[at] ^ 1);
    viewer::Fingerprint other;
    other.Add(changed.data(), changed.size());
    EXPECT_NE(other.Value(), whole.Value()) << at;
  }
  viewer::Fingerprint shorter, longer;
  shorter.Add(bytes.data(), 999);
  longer.Add((bytes + '\0').data(), 1001);
  EXPECT_NE(shorter.Value(), whole.Value());
  EXPECT_NE(longer.Value(), whole.Value()) << "a NUL added";
}

TEST(DiarySource, EachRefreshReadsWhatTheGrowingFileHoldsNow) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("matnat.txt"));
  DiarySource source(path);

  EXPECT_EQ(source.Refresh(), Change::None);
  EXPECT_EQ(source.Status(), DiarySource::State::Missing);

  Write(path, RunLine(kDay, kTime, QStringLiteral("Аня"), 30) + RunLine(kDay, kTime, QStringLiteral("Боря"), 10));
  EXPECT_EQ(source.Refresh(), Change::Reset);
  EXPECT_EQ(source.Status(), DiarySource::State::Read);
  EXPECT_EQ(Names(source), (QStringList{QStringLiteral("Аня"), QStringLiteral("Боря")}));
  EXPECT_EQ(source.Refresh(), Change::None) << "nothing changed";

  // Half a line: pending, not a row yet.
  const QByteArray third = RunLine(kDay, kTime, QStringLiteral("Вера"), 38);
  Append(path, third.left(20));
  EXPECT_EQ(source.Refresh(), Change::Appended);
  EXPECT_EQ(source.Entries().size(), 2u);
  ASSERT_TRUE(source.Pending().has_value());
  EXPECT_EQ(source.Pending()->Line, 3);
  EXPECT_FALSE(source.Pending()->Readable);
  // More of it, still without its line break: the pending row changes.
  Append(path, third.mid(20, 10));
  EXPECT_EQ(source.Refresh(), Change::Appended);
  EXPECT_EQ(source.Entries().size(), 2u);
  ASSERT_TRUE(source.Pending().has_value());
  EXPECT_TRUE(source.Pending()->Text == quiz::DecodeCp1251(third.left(30).toStdString()));

  // The rest of it, and another line ending in LF only.
  Append(path, third.mid(30) + quiz::EncodeCp1251(u"21.12.2026; 9:00:00; Гоша, Ваш балл 20. Удовлетворительно\n").c_str());
  EXPECT_EQ(source.Refresh(), Change::Appended);
  EXPECT_FALSE(source.Pending().has_value());
  EXPECT_EQ(Names(source), (QStringList{QStringLiteral("Аня"), QStringLiteral("Боря"), QStringLiteral("Вера"),
                                        QStringLiteral("Гоша")}));
  EXPECT_EQ(Lines(source), (QList<int>{1, 2, 3, 4}));
  EXPECT_EQ(source.Entries()[2].Score, 38);

  // A Ctrl+Z end mark, then a writer that appends over it.
  Append(path, "\x1A");
  EXPECT_EQ(source.Refresh(), Change::None);
  QByteArray all;
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    all = f.readAll();
  }
  all.chop(1);
  Write(path, all + RunLine(kDay, kTime, QStringLiteral("Даша"), 40));
  EXPECT_EQ(source.Refresh(), Change::Appended);
  EXPECT_EQ(Names(source).last(), QStringLiteral("Даша"));
  EXPECT_EQ(Lines(source).last(), 5);
}

// A line with nothing on it is no row, whether it ends in LF or in CR LF
// (a CR alone before the LF is the line's end, not its text), read at once
// or appended; the rows keep their lines' numbers.
TEST(DiarySource, EmptyLinesAreNoRowsWhateverTheirEnd) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("matnat.txt"));
  Write(path, RunLine(kDay, kTime, QStringLiteral("Аня"), 30) + "\r\n" + RunLine(kDay, kTime, QStringLiteral("Боря"), 10) +
                  "\n\r\n");
  DiarySource source(path);
  EXPECT_EQ(source.Refresh(), Change::Reset);
  EXPECT_EQ(Names(source), (QStringList{QStringLiteral("Аня"), QStringLiteral("Боря")}));
  EXPECT_EQ(Lines(source), (QList<int>{1, 3}));
  Append(path, "\r\n" + RunLine(kDay, kTime, QStringLiteral("Вера"), 38) + "\r\n");
  EXPECT_EQ(source.Refresh(), Change::Appended);
  EXPECT_EQ(Names(source), (QStringList{QStringLiteral("Аня"), QStringLiteral("Боря"), QStringLiteral("Вера")}));
  EXPECT_EQ(Lines(source), (QList<int>{1, 3, 7}));
  EXPECT_FALSE(source.Pending().has_value());
}

// Then it is cut back, rewritten in place, replaced and removed.
TEST(DiarySource, EachRefreshReadsWhatTheChangedFileHoldsNow) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("matnat.txt"));
  DiarySource source(path);
  Write(path, RunLine(kDay, kTime, QStringLiteral("Аня"), 30) + RunLine(kDay, kTime, QStringLiteral("Боря"), 10));
  ASSERT_EQ(source.Refresh(), Change::Reset);

  // Cut back to one line: read again.
  Write(path, RunLine(kDay, kTime, QStringLiteral("Егор"), 5));
  EXPECT_EQ(source.Refresh(), Change::Reset);
  EXPECT_EQ(Names(source), QStringList{QStringLiteral("Егор")});

  // Rewritten in place with the same length.
  Write(path, RunLine(kDay, kTime, QStringLiteral("Жора"), 5));
  EXPECT_EQ(source.Refresh(), Change::Reset);
  EXPECT_EQ(Names(source), QStringList{QStringLiteral("Жора")});

  // Rewritten in place at its start and made longer (an editor saving over
  // it): read anew at once, no phantom rows of the old text.
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(RunLine(kDay, kTime, QStringLiteral("Жене"), 5) + RunLine(kDay, kTime, QStringLiteral("Ира"), 6));
  }
  EXPECT_EQ(source.Refresh(), Change::Reset);
  EXPECT_EQ(Names(source), (QStringList{QStringLiteral("Жене"), QStringLiteral("Ира")}));

  // Replaced by another file, longer.
  const QString other = dir.filePath(QStringLiteral("new.txt"));
  Write(other, RunLine(kDay, kTime, QStringLiteral("Жора"), 5) + RunLine(kDay, kTime, QStringLiteral("Зоя"), 15));
  ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
  EXPECT_EQ(source.Refresh(), Change::Reset);
  EXPECT_EQ(Names(source), (QStringList{QStringLiteral("Жора"), QStringLiteral("Зоя")}));

  // Gone.
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_EQ(source.Refresh(), Change::Reset);
  EXPECT_EQ(source.Status(), DiarySource::State::Missing);
  EXPECT_TRUE(source.Entries().empty());
}

TEST(DiarySource, AFolderOrAnUnreadableFileIsAFailureWithItsReason) {
  QTemporaryDir dir;
  DiarySource folder(dir.path());
  folder.Refresh();
  EXPECT_EQ(folder.Status(), DiarySource::State::Failed);
  EXPECT_EQ(folder.Error(), QStringLiteral("это папка, а не файл"));

  const QString path = dir.filePath(QStringLiteral("matnat.txt"));
  Write(path, RunLine(kDay, kTime, QStringLiteral("Аня"), 30));
  DiarySource looped(dir.filePath(QStringLiteral("loop")));
  ASSERT_EQ(::symlink("loop", QFile::encodeName(dir.filePath(QStringLiteral("loop"))).constData()), 0);
  looped.Refresh();
  EXPECT_EQ(looped.Status(), DiarySource::State::Failed);
  EXPECT_FALSE(looped.Error().isEmpty());
}

// The viewer opens the file only while it reads, takes no lock, and the
// drill's append, which locks the file, goes through while the viewer
// follows it.
TEST(DiarySource, HoldsNoLockAndNoOpenFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("matnat.txt"));
  Write(path, RunLine(kDay, kTime, QStringLiteral("Аня"), 30));
  DiarySource source(path);
  source.Refresh();

  const std::string name = QFile::encodeName(path).toStdString();
  const int fd = ::open(name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "no lock of the viewer's is in the way";
  ::close(fd);

  QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& f : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
    EXPECT_NE(QFile::symLinkTarget(fds.filePath(f)), QFileInfo(path).canonicalFilePath()) << "left open";

  AppendLine(name, std::string(RunLine(kDay, QStringLiteral("10:01:00"), QStringLiteral("Боря"), 12).constData()));
  EXPECT_EQ(source.Refresh(), Change::Appended);
  ASSERT_EQ(source.Entries().size(), 2u);
  EXPECT_EQ(source.Entries()[1].Score, 12);
}

// The same file under another path (a link, a hard link, a detour through
// "..") is opened once.
TEST(DiaryLibrary, OpensAFileOnceWhateverThePath) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("matnat.txt"));
  Write(path, RunLine(kDay, kTime, QStringLiteral("Аня"), 30));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral("link.txt"))));
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(QStringLiteral("hard.txt"))).constData()), 0);
  const QString missing = dir.filePath(QStringLiteral("later.txt"));

  DiaryLibrary library;
  EXPECT_EQ(library.Open(path), DiaryLibrary::Opened::Added);
  for (const QString& again : {path, dir.filePath(QStringLiteral("sub/../matnat.txt")), dir.filePath(QStringLiteral("link.txt")),
                               dir.filePath(QStringLiteral("hard.txt"))})
    EXPECT_EQ(library.Open(again), DiaryLibrary::Opened::AlreadyOpen) << again.toStdString();
  EXPECT_EQ(library.Open(missing), DiaryLibrary::Opened::Added);
  EXPECT_EQ(library.Open(dir.filePath(QStringLiteral("sub/../later.txt"))), DiaryLibrary::Opened::AlreadyOpen);
  EXPECT_EQ(library.Count(), 2);
}

// While the viewer runs: an append, a file that comes into being in a watched
// folder, and a file seen by the poll alone (a share that sends no events).
TEST(DiaryLibrary, SeesChangesWhileItRuns) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("matnat.txt"));
  const QString later = dir.filePath(QStringLiteral("later.txt"));
  Write(path, RunLine(kDay, kTime, QStringLiteral("Аня"), 30));

  // The poll is far off: what is seen here comes from the change events.
  DiaryLibrary library(nullptr, 3600 * 1000);
  library.Open(path);
  library.Open(later);
  QSignalSpy changed(&library, &DiaryLibrary::Changed);

  Append(path, RunLine(kDay, kTime, QStringLiteral("Боря"), 10));
  ASSERT_TRUE(changed.wait(3000));
  EXPECT_EQ(changed.front().at(0).toInt(), 0);
  EXPECT_TRUE(changed.front().at(1).toBool()) << "an append";
  EXPECT_EQ(library.Source(0).Entries().size(), 2u);

  // A file that did not exist is seen through its folder once written
  // (the events of the append before are over by then).
  QTest::qWait(300);
  changed.clear();
  Write(later, RunLine(kDay, kTime, QStringLiteral("Вера"), 38));
  ASSERT_TRUE(Eventually([&] { return library.Source(1).Entries().size() == 1; }, 3000));
  EXPECT_EQ(library.Source(1).Status(), DiarySource::State::Read);

  // An append after the file was replaced (the watch on the old one is gone).
  const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
  Write(fresh, RunLine(kDay, kTime, QStringLiteral("Гоша"), 1));
  ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
  ASSERT_TRUE(Eventually([&] { return library.Source(0).Entries().size() == 1; }, 3000));
  Append(path, RunLine(kDay, kTime, QStringLiteral("Даша"), 2));
  ASSERT_TRUE(Eventually([&] { return library.Source(0).Entries().size() == 2; }, 3000));

  DiaryLibrary polled(nullptr, 200, false);
  polled.Open(path);
  Append(path, RunLine(kDay, kTime, QStringLiteral("Егор"), 3));
  ASSERT_TRUE(Eventually([&] { return polled.Source(0).Entries().size() == 3; }, 3000));
}

// The poll with change events coming: a file whose pages are all written out
// is compared with what was read after its open and after a change, never
// by the poll alone; while it has pages not yet written out (a store
// through a mapping into one moves no time) every poll compares it. Without
// change events every poll compares it.
TEST(DiaryLibrary, ThePollComparesAFileWithEventsOnlyWhenItsTimesMayNotTell) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("matnat.txt"));
  const std::string native = QFile::encodeName(path).toStdString();
  QByteArray lines;
  for (int i = 0; i < 200; ++i) lines += RunLine(kDay, kTime, QStringLiteral("Ученик %1").arg(i, 3, 10, QChar(u'0')), 30);
  Write(path, lines);
  if (ChangesMayGoUntold(native)) GTEST_SKIP() << "the temporary folder is on a file system that may change files untold";
  auto writtenOut = [&] {
    const int fd = ::open(native.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fdatasync(fd), 0);
    ::close(fd);
  };
  auto unwritten = [&] {
    ReadOnlyFile file;
    return file.Open(native) == 0 ? file.UnwrittenPages() : -1;
  };
  writtenOut();
  ASSERT_EQ(unwritten(), 0);

  DiaryLibrary library(nullptr, 100, true, 100);
  DiaryLibrary polled(nullptr, 100, false, 100);
  library.Open(path);
  polled.Open(path);
  ASSERT_TRUE(Eventually([&] { return library.ComparisonsBegun() == 1 && polled.ComparisonsBegun() >= 1; }, 3000))
      << "the comparison once quiet after the open";
  const int polledBefore = polled.ComparisonsBegun();
  QTest::qWait(1500);
  EXPECT_EQ(library.ComparisonsBegun(), 1) << "fifteen polls, nothing changed: no comparison";
  EXPECT_GE(polled.ComparisonsBegun(), polledBefore + 3) << "without events every poll compares";

  // A rewrite in place of the same size (its time moves): compared and
  // read again; its pages not yet written out, every poll compares it
  // until they are, then none.
  QByteArray changed = lines;
  changed.replace(QByteArray("\xd3\xf7\xe5\xed\xe8\xea 100"), QByteArray("\xd3\xf7\xe5\xed\xe8\xea 999"));
  ASSERT_NE(changed, lines);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  f.write(changed);
  f.close();
  if (unwritten() != 1) GTEST_SKIP() << "the system does not tell pages not yet written out";
  ASSERT_TRUE(Eventually([&] { return Names(library.Source(0)).contains(QStringLiteral("Ученик 999")); }, 3000));
  const int afterChange = library.ComparisonsBegun();
  QTest::qWait(1000);
  EXPECT_GE(library.ComparisonsBegun(), afterChange + 2) << "pages not written out: every poll compares";
  writtenOut();
  QTest::qWait(500);
  const int writtenAt = library.ComparisonsBegun();
  QTest::qWait(1500);
  EXPECT_EQ(library.ComparisonsBegun(), writtenAt) << "written out: the poll compares no more";
}

// On a file system held in memory (tmpfs) no store through a shared mapping
// moves the file's times: with change events, every poll compares the file
// all the same, and such a store is found.
TEST(DiaryLibrary, OnTmpfsEveryPollComparesAndAStoreThroughAMappingIsFound) {
  const QString shm = QStringLiteral("/dev/shm");
  if (!QFileInfo(shm).isDir() || !QFileInfo(shm).isWritable()) GTEST_SKIP() << "no /dev/shm";
  QTemporaryDir dir(shm + QStringLiteral("/matnat-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("matnat.txt"));
  const std::string native = QFile::encodeName(path).toStdString();
  QByteArray lines;
  for (int i = 0; i < 200; ++i) lines += RunLine(kDay, kTime, QStringLiteral("Ученик %1").arg(i, 3, 10, QChar(u'0')), 30);
  Write(path, lines);
  struct statfs fs {};
  ASSERT_EQ(::statfs(native.c_str(), &fs), 0);
  if (fs.f_type != 0x01021994) GTEST_SKIP() << "/dev/shm is no tmpfs";
  EXPECT_TRUE(ChangesMayGoUntold(native));
  // The first store into a page may move the times; later ones never do,
  // for the page is never written out.
  const int fd = ::open(native.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  char* map = static_cast<char*>(::mmap(nullptr, std::size_t(lines.size()), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(map, MAP_FAILED);
  const qsizetype at = lines.indexOf(QByteArray("\xd3\xf7\xe5\xed\xe8\xea 100"));
  ASSERT_GT(at, 0);
  map[at + 7] = '1';
  DiaryLibrary library(nullptr, 100, true, 100);
  library.Open(path);
  ASSERT_TRUE(Eventually([&] { return library.ComparisonsBegun() >= 1; }, 3000));
  const int first = library.ComparisonsBegun();
  QTest::qWait(1000);
  EXPECT_GE(library.ComparisonsBegun(), first + 2) << "every poll compares it";
  struct stat before {}, after {};
  ASSERT_EQ(::fstat(fd, &before), 0);
  std::memcpy(map + at + 7, "999", 3);
  ASSERT_EQ(::fstat(fd, &after), 0);
  EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec) << "the store moved the file's times";
  EXPECT_TRUE(Eventually([&] { return Names(library.Source(0)).contains(QStringLiteral("Ученик 999")); }, 3000));
  ::munmap(map, std::size_t(lines.size()));
  ::close(fd);
}

// The poll looks at the files on a thread of its own: when Poll returns
// nothing is read yet; then each file whose size or times moved is read
// (an append, a file gone, a file come back).
TEST(DiaryLibrary, ThePollLooksAtTheFilesAwayAndReadsThoseThatMoved) {
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a.txt")), b = dir.filePath(QStringLiteral("b.txt"));
  Write(a, RunLine(kDay, kTime, QStringLiteral("Аня"), 30));
  Write(b, RunLine(kDay, kTime, QStringLiteral("Боря"), 31));
  DiaryLibrary library(nullptr, 3600 * 1000, false);
  library.Open(a);
  library.Open(b);
  Append(a, RunLine(kDay, kTime, QStringLiteral("Вика"), 32));
  ASSERT_TRUE(QFile::remove(b));
  library.Poll();
  EXPECT_EQ(library.Source(0).RowCount(), 1) << "looked at away from here: nothing read yet";
  EXPECT_EQ(library.Source(1).Status(), DiarySource::State::Read);
  ASSERT_TRUE(Eventually([&] { return library.Source(0).RowCount() == 2; }, 3000));
  ASSERT_TRUE(Eventually([&] { return library.Source(1).Status() == DiarySource::State::Missing; }, 3000));
  // Asked again while a look is under way: one more look after it.
  Write(b, RunLine(kDay, kTime, QStringLiteral("Гоша"), 33));
  library.Poll();
  library.Poll();
  ASSERT_TRUE(Eventually([&] { return library.Source(1).RowCount() == 1; }, 3000));
  EXPECT_EQ(Names(library.Source(1)), QStringList{QStringLiteral("Гоша")});
}

// A large file is read on a thread: the open returns at once with the file
// not read (a poll, a refresh and a change leave it to the thread), and the
// same source then holds the rows of a fresh read, lines appended meanwhile
// too; a second path to it is no second file meanwhile. A small file is read
// at once. A library that goes while a read is under way waits for it.
TEST(DiaryLibrary, ALargeFileIsReadOnAThreadAsItOpens) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("large.txt")), small = dir.filePath(QStringLiteral("small.txt"));
  QByteArray bytes;
  for (int i = 0; bytes.size() < DiaryLibrary::kReadOnThreadBytes; ++i)
    bytes += RunLine(kDay, kTime, QStringLiteral("Ученик %1").arg(i % 500), i % 42);
  Write(path, bytes);
  Write(small, RunLine(kDay, kTime, QStringLiteral("Аня"), 30));
  ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral("link.txt"))));
  DiarySource fresh(path, quiz::DateOrder::DayFirst);
  fresh.Refresh();
  {
    DiaryLibrary library(nullptr, 3600 * 1000, true, 100);
    library.SetLocaleDateOrder(quiz::DateOrder::DayFirst);
    QSignalSpy changed(&library, &DiaryLibrary::Changed);
    library.Open(small);
    EXPECT_FALSE(library.Reading(0));
    EXPECT_EQ(library.Source(0).RowCount(), 1) << "a small file is read at once";
    library.Open(path);
    const DiarySource& s = library.Source(1);
    EXPECT_TRUE(library.Reading(1));
    EXPECT_EQ(library.ReadingCount(), 1);
    EXPECT_EQ(s.Status(), DiarySource::State::NotRead);
    // Another file's change (the files are looked up by identity afresh).
    Append(small, RunLine(kDay, kTime, QStringLiteral("Боря"), 31));
    library.RefreshAll();
    EXPECT_EQ(library.Source(0).RowCount(), 2);
    EXPECT_EQ(s.Status(), DiarySource::State::NotRead) << "a refresh leaves it to the thread";
    EXPECT_EQ(library.Open(dir.filePath(QStringLiteral("link.txt"))), DiaryLibrary::Opened::AlreadyOpen);
    changed.clear();
    ASSERT_TRUE(ReadWhole(library));
    EXPECT_FALSE(library.Reading(1));
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.front().at(0).toInt(), 1);
    EXPECT_FALSE(changed.front().at(1).toBool()) << "read anew";
    EXPECT_EQ(s.Status(), DiarySource::State::Read);
    ASSERT_EQ(s.RowCount(), fresh.RowCount());
    EXPECT_EQ(s.Entries().back().Line, fresh.Entries().back().Line);
    EXPECT_EQ(s.Path(), path);
    // Followed from then on.
    Append(path, RunLine(kDay, kTime, QStringLiteral("Последний"), 41));
    ASSERT_TRUE(Eventually([&] { return s.RowCount() == fresh.RowCount() + 1; }, 3000));
    EXPECT_EQ(Names(s).last(), QStringLiteral("Последний"));
    // Gone while a read of another is under way.
    Write(dir.filePath(QStringLiteral("other.txt")), bytes);
    library.Open(dir.filePath(QStringLiteral("other.txt")));
    EXPECT_TRUE(library.Reading(2));
  }
}

// Whatever the append does with an end mark or a fragment, every line it
// leaves in the file is read back: by the reader over the bytes that the
// end-mark rule leaves, and by the source, fresh and following the file.
TEST(DiarySource, EveryLineTheAppendLeavesIsRead) {
  const std::string line = quiz::DiaryLine(u"22.12.2026", u"10:00:00", u"Аня", u"Ваш балл 30", u"Хорошо");
  int n = 0;
  for (const AppendCase& c : CtrlZAndFragmentCases(line)) {
    SCOPED_TRACE(::testing::Message() << "case " << n++);
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("matnat.txt"))).toStdString();
    Write(QFile::decodeName(path.c_str()), QByteArray::fromStdString(c.before));
    DiarySource following(QFile::decodeName(path.c_str()));
    following.Refresh();
    AppendLine(path, line);
    QFile file(QFile::decodeName(path.c_str()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string after = file.readAll().toStdString();
    ASSERT_EQ(after, c.after);
    // The lines of the file: every line break ends one, and nothing is left
    // pending after the append's own CR LF.
    const std::string_view text = std::string_view(after).substr(0, std::size_t(EndMarkCut(after, std::int64_t(after.size()))));
    const quiz::DiaryFile read = quiz::ReadDiary(text);
    EXPECT_FALSE(read.Pending.has_value());
    ASSERT_FALSE(read.Entries.empty());
    EXPECT_TRUE(read.Entries.back().Readable);
    EXPECT_EQ(read.Entries.back().Name, u"Аня");
    EXPECT_EQ(read.Lines, int(std::count(text.begin(), text.end(), '\n')));

    DiarySource fresh(QFile::decodeName(path.c_str()));
    fresh.Refresh();
    following.Refresh();
    for (const DiarySource* s : {&fresh, &following}) {
      ASSERT_EQ(s->Entries().size(), read.Entries.size());
      EXPECT_FALSE(s->Pending().has_value());
      for (std::size_t i = 0; i < read.Entries.size(); ++i) {
        EXPECT_EQ(s->Entries()[i].Text, read.Entries[i].Text) << i;
        EXPECT_EQ(s->Entries()[i].Line, read.Entries[i].Line) << i;
      }
    }
  }
}

// Lines with nothing on them, ended by LF, CR LF, or CR CR LF (which an
// older append wrote after the lone CR that a kill between a line's CR and
// its LF left), are no rows, in a file read at once and in one large enough
// to be read in parts on threads; a line ended by CR CR LF is read whole.
TEST(DiarySource, EmptyLinesOfEveryLineEndAreNoRows) {
  const QByteArray row = RunLine(kDay, kTime, QStringLiteral("Аня"), 30);
  QByteArray lone = row;
  lone.insert(lone.size() - 1, '\r');
  for (const qsizetype size : {qsizetype(1), qsizetype(5 << 20)}) {
    SCOPED_TRACE(size);
    QByteArray bytes;
    std::size_t rows = 0;
    while (bytes.size() < size) {
      bytes += row + "\r\n" + "\n" + "\r\r\n" + lone;
      rows += 2;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("matnat.txt"));
    Write(path, bytes);
    DiarySource source(path);
    source.Refresh();
    const std::vector<quiz::DiaryEntry> entries = source.Entries();
    ASSERT_EQ(entries.size(), rows);
    const quiz::DiaryFile read = quiz::ReadDiary(bytes.toStdString());
    ASSERT_EQ(read.Entries.size(), rows);
    for (std::size_t i = 0; i < rows; ++i) {
      ASSERT_TRUE(entries[i].KnownGrade) << "row " << i << ": " << QString::fromStdU16String(entries[i].Text).toStdString();
      ASSERT_EQ(entries[i].Text, read.Entries[i].Text) << i;
      ASSERT_EQ(entries[i].Line, read.Entries[i].Line) << i;
      ASSERT_EQ(entries[i].Line, int(i / 2 * 5 + (i % 2 ? 5 : 1)));
    }
  }
}

// The rows' array keeps every row as it grows by pushes and by resizes
// (new rows as their type makes them), and a clear keeps its block.
TEST(RowArray, KeepsItsRowsAsItGrows) {
  struct Cell {
    std::int64_t A = -1;
    std::int32_t B = 7;
  };
  viewer::RowArray<Cell> rows;
  EXPECT_TRUE(rows.empty());
  for (std::int64_t i = 0; i < 300000; ++i) {
    rows.push_back(Cell{i, std::int32_t(i * 3)});
    ASSERT_GE(rows.capacity(), rows.size());
  }
  rows.resize(300010);
  rows.reserve(1000000);
  ASSERT_EQ(rows.size(), 300010u);
  for (std::size_t i = 0; i < 300000; ++i) {
    ASSERT_EQ(rows[i].A, std::int64_t(i)) << i;
    ASSERT_EQ(rows[i].B, std::int32_t(i * 3)) << i;
  }
  for (std::size_t i = 300000; i < rows.size(); ++i) EXPECT_TRUE(rows[i].A == -1 && rows[i].B == 7) << i;
  EXPECT_EQ(rows.end() - rows.begin(), 300010);
  const std::size_t block = rows.capacity();
  rows.clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.capacity(), block);
  // Resized past its block at once.
  viewer::RowArray<Cell> fresh;
  fresh.resize(1000);
  ASSERT_GE(fresh.capacity(), 1000u);
  fresh[999].A = 5;
  EXPECT_TRUE(fresh[0].A == -1 && fresh[999].A == 5);
}

// Work over many rows goes on as many threads as the cores the process may
// run on: two where it is held to two (as under taskset -c 0,1).
TEST(WorkThreads, AsManyAsTheCoresTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core";
  EXPECT_EQ(viewer::WorkThreads(), std::min<std::size_t>(std::size_t(CPU_COUNT(&all)), 16));
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++n;
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const std::size_t held = viewer::WorkThreads();
  sched_setaffinity(0, sizeof all, &all);
  EXPECT_EQ(held, 2u);
}
