// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile files and edits, one table: what a school's disk may hold in place
// of a diary, and what may happen to a diary while the viewer follows it.
// Each row runs in a process of its own under a hang guard (10 s) and an
// address-space limit (1 GiB), so that a hang or a runaway allocation fails
// that row and nothing else: guards, not timings. Each row expects the rows
// of a fresh read of the file as it ends up, or a clear message.

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quiz/diary_line.h"
#include "support.h"
#include "viewer/diary_library.h"
#include "viewer/charts.h"
#include "viewer/diary_model.h"
#include "viewer/diary_window.h"
#include "viewer/export.h"
#include "viewer/summary.h"

using namespace viewer;
using namespace viewer_test;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// `__has_feature` is tested in a nested condition because a compiler without it could not parse
// the call.
#define MATNAT_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Compilers that lack `__has_feature` announce AddressSanitizer with this macro. Should both
// branches apply, defining the same macro twice with the same value is allowed.
#define MATNAT_UNDER_ASAN 1
#endif

constexpr int kHangGuardMs = 10000;
// Handed to the library as the time a file must stay unchanged before a last line without a line
// break counts. It is short so that rows waiting for it finish well within the hang guard.
constexpr int kQuietMs = 300;

// 22 cannot be a month, so this date reads the same whichever order of day and month is assumed.
const QString kDay = QStringLiteral("22.12.2026");
const QString kTime = QStringLiteral("10:00:00");

// The folder a row works in (made and removed by the parent process).
QString Dir() { return QString::fromLocal8Bit(qgetenv("MATNAT_HOSTILE_DIR")); }
QString In(const char* name) { return QDir(Dir()).filePath(QString::fromUtf8(name)); }
// The same path as bytes in the file system's encoding, for the POSIX calls that take no QString.
std::string NativeIn(const char* name) { return QFile::encodeName(In(name)).toStdString(); }

// The followed source against a fresh read of the same file: the same lines,
// with the same numbers, texts and dates.
void ExpectFreshRead(const DiarySource& followed) {
  DiarySource fresh(followed.Native(), quiz::DateOrder::MonthFirst);
  fresh.Refresh();
  EXPECT_EQ(followed.Status(), fresh.Status());
  const std::vector<quiz::DiaryEntry> was = followed.Entries(), is = fresh.Entries();
  ASSERT_EQ(was.size(), is.size());
  for (std::size_t i = 0; i < is.size(); ++i) {
    EXPECT_EQ(was[i].Line, is[i].Line) << i;
    EXPECT_TRUE(was[i].Text == is[i].Text) << i;
    EXPECT_EQ(was[i].When, is[i].When) << i;
  }
  EXPECT_EQ(followed.Pending().has_value(), fresh.Pending().has_value());
}

QStringList Names(const DiarySource& s) {
  QStringList names;
  // An unreadable line has no name to give, so its whole text stands in and still shows up in the
  // list.
  for (const quiz::DiaryEntry& e : s.Entries()) names << QString::fromStdU16String(e.Readable ? e.Name : e.Text);
  return names;
}

// Scores count up from 20 within one call, so two names give 20 and 21, and start again at 20 in
// the next call. The same number of names of the same length thus gives the same number of bytes.
QByteArray Lines(std::initializer_list<const char*> names) {
  QByteArray out;
  int score = 20;
  for (const char* n : names) out += RunLine(kDay, kTime, QString::fromUtf8(n), score++);
  return out;
}

// The entries must be empty as well, which matters where a diary had been read before the path
// turned into something else.
void ExpectNotRegular(const DiaryLibrary& library) {
  ASSERT_EQ(library.Count(), 1);
  EXPECT_EQ(library.Source(0).Status(), DiarySource::State::Failed);
  EXPECT_EQ(library.Source(0).Error(), QStringLiteral("это не обычный файл"));
  EXPECT_TRUE(library.Source(0).Entries().empty());
}

// Rewrites bytes in place, as `dd conv=notrunc` does: same file, same size.
void Overwrite(const QString& path, qint64 at, const QByteArray& bytes) {
  // ReadWrite keeps the present contents, while WriteOnly alone would empty the file on opening.
  // The bytes are flushed when `f` goes out of scope.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.seek(at));
  f.write(bytes);
}

// A rewrite in place of one name by another of the same length, at the
// start, in the middle (of a file too long for its first and last bytes to
// show it) or in the last line, long after the file was read and compared:
// same size, same inode, with its modification time moved on or put back
// as it was (`touch -r`), seen through change events or by the poll alone.
enum class Where { Head, Middle, Tail };
void RewriteInPlace(bool events, Where where) {
  const QString path = In("matnat.txt");
  const int lines = 20000, target = where == Where::Head ? 0 : where == Where::Middle ? lines / 2 : lines - 1;
  auto file = [&](const QString& changed) {
    QByteArray all;
    for (int i = 0; i < lines; ++i)
      all += RunLine(kDay, kTime, i == target && !changed.isEmpty() ? changed : QStringLiteral("Ученик %1").arg(i, 5, 10, QChar(u'0')), 30);
    return all;
  };
  Write(path, file({}));
  DiaryLibrary library(nullptr, events ? 3600 * 1000 : 200, events, kQuietMs);
  library.Open(path);
  ASSERT_EQ(library.Source(0).Entries().size(), std::size_t(lines));
  for (const bool keepTime : {false, true}) {
    SCOPED_TRACE(keepTime ? "modification time kept" : "modification time moved on");
    // Past the quiet time and its comparison after the open.
    QTest::qWait(3 * kQuietMs);
    struct stat before {};
    ASSERT_EQ(::stat(NativeIn("matnat.txt").c_str(), &before), 0);
    const QString changed = keepTime ? QStringLiteral("Ученик ЯЯЯЯЯ") : QStringLiteral("Ученик ЖЖЖЖЖ");
    Overwrite(path, 0, file(changed));
    timespec times[2] = {before.st_atim, before.st_mtim};
    if (!keepTime) times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, NativeIn("matnat.txt").c_str(), times, 0), 0);
    ASSERT_TRUE(Eventually([&] { return library.Source(0).Entry(target).Name == changed.toStdU16String(); }, 5000))
        << QString::fromStdU16String(library.Source(0).Entry(target).Name).toStdString();
    ExpectFreshRead(library.Source(0));
  }
}

// Lines as an editor saves them again: their text in UTF-16 (little- or
// big-endian) or UTF-8.
QString TextOf(const QByteArray& cp1251) {
  return QString::fromStdU16String(quiz::DecodeCp1251(std::string_view(cp1251.constData(), std::size_t(cp1251.size()))));
}
QByteArray Utf16(const QString& text, bool littleEndian) {
  QByteArray out;
  for (QChar c : text) {
    const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
    out += littleEndian ? QByteArray{&lo, 1} + QByteArray{&hi, 1} : QByteArray{&hi, 1} + QByteArray{&lo, 1};
  }
  return out;
}

// A file saved as UTF-16 with its byte-order mark, then lines appended by
// the drill in single bytes: every line reads, the notice names both.
void SavedAsUtf16(bool littleEndian) {
  const QString path = In("matnat.txt");
  QByteArray last = RunLine(kDay, kTime, QStringLiteral("Вика"), 33);
  last.chop(2);
  Write(path, QByteArray(littleEndian ? "\xFF\xFE" : "\xFE\xFF") +
                  Utf16(TextOf(Lines({"Аня", "Боря", "Кира Ёжикова"}) + last), littleEndian));
  DiaryLibrary library(nullptr, 3600 * 1000, true, kQuietMs);
  library.Open(path);
  const DiarySource& s = library.Source(0);
  EXPECT_EQ(Names(s), (QStringList{"Аня", "Боря", "Кира Ёжикова"}));
  EXPECT_EQ(s.UnreadableCount(), 0);
  ASSERT_TRUE(s.Pending().has_value());
  EXPECT_TRUE(s.Pending()->Readable);
  EXPECT_EQ(QString::fromStdU16String(s.Pending()->Name), QStringLiteral("Вика"));
  ASSERT_TRUE(Eventually([&] { return s.PendingSettled(); }, 3000)) << "the last line settles";
  EXPECT_EQ(s.EncodingNote(), littleEndian ? QStringLiteral("UTF-16 LE") : QStringLiteral("UTF-16 BE"));
  // The drill appends right after the unended line, in single bytes.
  Append(path, Lines({"Дима", "Ежов"}));
  ASSERT_TRUE(Eventually([&] { return s.RowCount() == 5; }, 3000));
  EXPECT_EQ(Names(s).mid(0, 3), (QStringList{"Аня", "Боря", "Кира Ёжикова"}));
  EXPECT_EQ(Names(s).last(), QStringLiteral("Ежов"));
  EXPECT_EQ(QString::fromStdU16String(s.Entries()[3].Text), TextOf(last + Lines({"Дима"})).chopped(2))
      << "the line glued to the unended one reads as both wrote it";
  EXPECT_EQ(s.UnreadableCount(), 0);
  EXPECT_EQ(s.Entries()[4].Line, 5);
  EXPECT_EQ(s.EncodingNote(), (littleEndian ? QStringLiteral("UTF-16 LE") : QStringLiteral("UTF-16 BE")) +
                                  QStringLiteral(", Windows-1251"));
  ExpectFreshRead(s);
}

// A pupil whose name is `chars` long, charted in the window as it opens
// (the latest run's pupil is chosen), the window shown and its chart laid
// out: every place a name is shown has it cut as a cell is, the key whole.
// A line too long for any diary line may be read as an unreadable one: then
// its cell is cut the same, and no pupil is charted.
void LongNameShown(qsizetype chars, bool mayBeUnreadable) {
  const QString name(chars, u'я');
  Write(In("long.txt"), RunLine(kDay, kTime, name, 30));
  DiaryWindow w(In("matnat.txt"), {In("long.txt")});
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(Eventually([&] { return !w.ProgressChart()->plotArea().isEmpty(); }, 3000));
  QTest::qWait(50);
  ASSERT_EQ(w.Table().rowCount(), 1);
  for (int c = 0; c < DiaryTableModel::ColumnCount; ++c)
    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
      EXPECT_LE(w.Table().data(w.Table().index(0, c), role).toString().size(), kCellChars + 1) << c << " " << role;
  const QString cut = name.left(kCellChars) + QChar(0x2026);
  if (w.Summary().Pupils().empty()) {
    EXPECT_TRUE(mayBeUnreadable) << "the run is read";
  } else {
    ASSERT_EQ(w.Summary().Pupils().size(), 1u);
    const PupilSummary& pupil = w.Summary().Pupils().front();
    EXPECT_EQ(pupil.Key.size(), chars) << "the key is the whole name";
    EXPECT_EQ(pupil.Name, cut);
    EXPECT_EQ(w.Summary().Text(0, SummaryModel::NameColumn), cut);
    EXPECT_EQ(w.Summary().data(w.Summary().index(0, SummaryModel::NameColumn), Qt::ToolTipRole).toString(), cut);
    EXPECT_TRUE(w.ProgressView()->accessibleDescription().contains(cut));
    ASSERT_FALSE(w.ProgressChart()->legend()->markers().isEmpty());
  }
  for (QLegendMarker* m : w.ProgressChart()->legend()->markers()) EXPECT_LE(m->label().size(), kCellChars + 1);
  for (QAbstractSeries* series : w.ProgressChart()->series()) EXPECT_LE(series->name().size(), kCellChars + 1);
  // The chart's words, the filter's announcement and the report hold the
  // cut name, not the whole one.
  EXPECT_LE(w.ProgressView()->accessibleDescription().size(), 2 * kCellChars);
  w.NameFilter()->setText(name);
  if (!w.Summary().Pupils().empty()) {
    ASSERT_EQ(w.Table().rowCount(), 1);
  }
  EXPECT_LE(w.ShownText().size(), 2 * kCellChars);
  ASSERT_TRUE(Eventually([&] { return w.LastAnnouncement().startsWith(QStringLiteral("Показан")); }, 3000));
  EXPECT_LE(w.LastAnnouncement().size(), 2 * kCellChars);
  ASSERT_TRUE(w.SavePdf(In("report.pdf")));
  EXPECT_LE(w.LastAnnouncement().size(), 2 * kCellChars);
}

// A drop as a file manager makes it: the drag enters, then drops.
void DropOn(QWidget& w, QMimeData& dropped) {
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &drop);
}

// The name is also the key by which the child process finds its row, so it must be unique: the
// first match is the one that runs.
struct Row {
  const char* name;
  std::function<void()> run;
};

// Stores a byte's own value back through a shared mapping: its page is
// dirty afterwards (the store moves the file's times if it was clean), and
// the bytes are as they were.
void DirtyAgain(char* at) {
  volatile char* byte = at;
  *byte = *byte;
}

// Line 1000 of 2,000 changed through a shared mapping by a store that moves
// no time and sends no event; with change events on, a store after msync
// too, which moves the times. The poll finds each.
void ChangedThroughAMapping(bool events) {
  const QString path = In("matnat.txt");
  QByteArray all;
  for (int i = 0; i < 2000; ++i) all += RunLine(kDay, kTime, QStringLiteral("Ученик %1").arg(i, 4, 10, QChar(u'0')), 30);
  Write(path, all);
  const int fd = ::open(NativeIn("matnat.txt").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  char* map = static_cast<char*>(::mmap(nullptr, std::size_t(all.size()), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(map, MAP_FAILED);
  // The first store into a page of the mapping moves the file's times;
  // later ones into the same page, until it is written out, do not.
  const qsizetype at = all.indexOf(QByteArray("\xd3\xf7\xe5\xed\xe8\xea 1000"));
  ASSERT_GT(at, 0);
  map[at + 7] = '1';
  DiaryLibrary library(nullptr, 200, events, kQuietMs);
  library.Open(path);
  QTest::qWait(3 * kQuietMs);
  // The page made dirty again right before the store: another program's
  // sync (or the system's writeback) during the wait above would otherwise
  // make the store the first into a clean page.
  DirtyAgain(map + at + 7);
  struct stat before {}, after {};
  ASSERT_EQ(::fstat(fd, &before), 0);
  std::memcpy(map + at + 7, "9999", 4);
  ASSERT_EQ(::fstat(fd, &after), 0);
  ASSERT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec) << "the store moved the file's times";
  ASSERT_TRUE(Eventually([&] { return Names(library.Source(0)).contains(QStringLiteral("Ученик 9999")); }, 3000));
  if (events) {
    // Written out by msync: the next store moves the times, which the poll
    // sees.
    ASSERT_EQ(::msync(map, std::size_t(all.size()), MS_SYNC), 0);
    QTest::qWait(3 * kQuietMs);
    ASSERT_EQ(::fstat(fd, &before), 0);
    std::memcpy(map + at + 7, "8888", 4);
    ASSERT_EQ(::fstat(fd, &after), 0);
    EXPECT_NE(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec) << "the first store after msync moves the times";
    ASSERT_TRUE(Eventually([&] { return Names(library.Source(0)).contains(QStringLiteral("Ученик 8888")); }, 3000));
  }
  ::munmap(map, std::size_t(all.size()));
  ::close(fd);
  ExpectFreshRead(library.Source(0));
}

const std::vector<Row>& Table() {
  static const std::vector<Row> rows = {
      {"a FIFO as a diary opens at once and is refused",
       [] {
         ASSERT_EQ(::mkfifo(NativeIn("fifo.txt").c_str(), 0600), 0);
         DiaryLibrary library;
         library.Open(In("fifo.txt"));
         ExpectNotRegular(library);
       }},
      {"/dev/zero is no diary",
       [] {
         DiaryLibrary library;
         library.Open(QStringLiteral("/dev/zero"));
         ExpectNotRegular(library);
       }},
      {"a link to /dev/zero, or to /dev/urandom, is no diary",
       [] {
         ASSERT_EQ(::symlink("/dev/zero", NativeIn("zero.txt").c_str()), 0);
         ASSERT_EQ(::symlink("/dev/urandom", NativeIn("random.txt").c_str()), 0);
         for (const char* name : {"zero.txt", "random.txt"}) {
           DiaryLibrary library;
           library.Open(In(name));
           ExpectNotRegular(library);
         }
       }},
      {"a diary replaced by a FIFO while open",
       [] {
         const QString path = In("matnat.txt");
         Write(path, Lines({"Аня", "Боря"}));
         DiaryLibrary library(nullptr, 200);
         library.Open(path);
         ASSERT_EQ(library.Source(0).Entries().size(), 2u);
         ASSERT_EQ(::mkfifo(NativeIn("fifo").c_str(), 0600), 0);
         ASSERT_EQ(::rename(NativeIn("fifo").c_str(), NativeIn("matnat.txt").c_str()), 0);
         ASSERT_TRUE(Eventually([&] { return library.Source(0).Status() == DiarySource::State::Failed; }, 3000));
         ExpectNotRegular(library);
       }},
      {"rewritten in place at its start, while change events come", [] { RewriteInPlace(true, Where::Head); }},
      {"rewritten in place at its start, seen by the poll alone", [] { RewriteInPlace(false, Where::Head); }},
      {"rewritten in place in its middle, while change events come", [] { RewriteInPlace(true, Where::Middle); }},
      {"rewritten in place in its middle, seen by the poll alone", [] { RewriteInPlace(false, Where::Middle); }},
      {"rewritten in place in its last line, while change events come", [] { RewriteInPlace(true, Where::Tail); }},
      {"rewritten in place in its last line, seen by the poll alone", [] { RewriteInPlace(false, Where::Tail); }},
      {"changed through a shared mapping, which moves no time and sends no event, found by the poll",
       [] { ChangedThroughAMapping(false); }},
      {"changed through a shared mapping while change events come: a store that moves no time, then one after msync",
       [] { ChangedThroughAMapping(true); }},
      {"day-first and month-first dates with slashes",
       [] {
         Write(In("gb.txt"), RunLine(QStringLiteral("05/12/26"), kTime, QStringLiteral("Аня"), 30) +
                                 RunLine(QStringLiteral("21/12/26"), kTime, QStringLiteral("Аня"), 31));
         Write(In("us.txt"), RunLine(QStringLiteral("05/12/26"), kTime, QStringLiteral("Ann"), 30) +
                                 RunLine(QStringLiteral("12/21/26"), kTime, QStringLiteral("Ann"), 31));
         DiaryLibrary library;
         library.SetLocaleDateOrder(quiz::DateOrder::MonthFirst);
         library.Open(In("gb.txt"));
         library.Open(In("us.txt"));
         const std::int64_t dec5 = 20792LL * 86400 + 36000, may12 = 20585LL * 86400 + 36000;
         EXPECT_EQ(library.Source(0).Entries()[0].When, dec5);
         EXPECT_TRUE(library.Source(0).Entries()[1].When.has_value());
         EXPECT_EQ(library.Source(1).Entries()[0].When, may12);
         EXPECT_TRUE(library.Source(1).Entries()[1].When.has_value());
       }},
      {"a UTF-8 byte-order mark before line 1",
       [] {
         Write(In("bom.txt"), "\xEF\xBB\xBF" + Lines({"Аня"}));
         DiaryLibrary library;
         library.Open(In("bom.txt"));
         ASSERT_EQ(library.Source(0).Entries().size(), 1u);
         EXPECT_EQ(library.Source(0).Entries()[0].Date, kDay.toStdU16String());
         EXPECT_TRUE(library.Source(0).Entries()[0].When.has_value());
       }},
      {"a file name of raw bytes that are not UTF-8",
       [] {
         const std::string native = QFile::encodeName(Dir()).toStdString() + "/\xff\xfe.txt";
         const QByteArray line = Lines({"Аня"});
         const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, line.constData(), std::size_t(line.size())), line.size());
         ::close(fd);
         DiaryLibrary library;
         library.OpenNative(QByteArray::fromStdString(native));
         ASSERT_EQ(library.Count(), 1);
         EXPECT_EQ(library.Source(0).Status(), DiarySource::State::Read);
         EXPECT_EQ(Names(library.Source(0)), QStringList{QStringLiteral("Аня")});
       }},
      {"scores 41, 99, 999, 1000, one of 20 digits and a grade of another band",
       [] {
         QByteArray bytes;
         for (int score : {41, 99, 999, 1000}) bytes += RunLine(kDay, kTime, QStringLiteral("Аня"), score);
         bytes += Line(kDay, kTime, QStringLiteral("Аня"), 5, QStringLiteral("Молодец, так держать!"));
         QByteArray huge = RunLine(kDay, kTime, QStringLiteral("Аня"), 40);
         huge.replace(" 40. ", " 99999999999999999999. ");
         bytes += huge;
         // The same as the last line, still being written.
         bytes += huge.chopped(2);
         Write(In("scores.txt"), bytes);
         DiaryLibrary library;
         library.Open(In("scores.txt"));
         DiaryTableModel table(library);
         table.Rebuild();
         table.sort(DiaryTableModel::LineColumn);
         ASSERT_EQ(table.rowCount(), 7);
         const QStringList scores = {"41", "99 (вне 0–41)", "999 (вне 0–41)", "1000 (вне 0–41)", "5",
                                     "99999999999999999999 (вне 0–41)", "99999999999999999999 (вне 0–41)"};
         for (int r = 0; r < 6; ++r) {
           EXPECT_EQ(table.Text(r, DiaryTableModel::ScoreColumn), scores[r]);
           EXPECT_EQ(table.Kind(r), r == 0 ? DiaryTableModel::Ordinary : DiaryTableModel::Implausible) << r;
         }
         EXPECT_EQ(table.Text(6, DiaryTableModel::ScoreColumn), scores[6]) << "pending";
         EXPECT_EQ(table.Text(4, DiaryTableModel::GradeColumn), QStringLiteral("Молодец, так держать! (не по баллу)"));
         const auto pupils = Summarize(table);
         ASSERT_EQ(pupils.size(), 1u);
         EXPECT_EQ(pupils[0].Runs.size(), 1u) << "marked rows stay out";
         EXPECT_EQ(pupils[0].Best, 41);
         EXPECT_TRUE(TableCsv(table).contains("\"1000 (вне 0–41)\"") || TableCsv(table).contains("1000 (вне 0–41)"));
       }},
      {"a NUL inside a name makes its line one unreadable row",
       [] {
         QByteArray bytes = Lines({"Аня", "Бо"}) + Lines({"Вика"});
         bytes.insert(bytes.indexOf("\xc1\xee") + 2, QByteArray(1, '\0'));
         Write(In("nul.txt"), bytes);
         DiaryLibrary library;
         library.Open(In("nul.txt"));
         DiaryTableModel table(library);
         table.Rebuild();
         table.sort(DiaryTableModel::LineColumn);
         ASSERT_EQ(table.rowCount(), 3);
         EXPECT_EQ(table.Kind(1), DiaryTableModel::Unreadable);
         EXPECT_EQ(table.Text(1, DiaryTableModel::LineColumn), QStringLiteral("2"));
         EXPECT_EQ(library.Source(0).UnreadableCount(), 1);
         EXPECT_FALSE(library.Source(0).Entries()[1].Readable);
         EXPECT_EQ(Summarize(table).size(), 2u) << "Аня and Вика";
       }},
      {"a complete last line without its line break counts once quiet",
       [] {
         QByteArray last = RunLine(kDay, kTime, QStringLiteral("Боря"), 30);
         last.chop(2);
         Write(In("edit.txt"), Lines({"Аня"}) + last);
         DiaryLibrary library(nullptr, 3600 * 1000, true, kQuietMs);
         library.Open(In("edit.txt"));
         DiaryTableModel table(library);
         QObject::connect(&library, &DiaryLibrary::Changed, &table, [&] { table.Rebuild(); });
         table.Rebuild();
         EXPECT_EQ(Summarize(table).size(), 1u) << "pending at first";
         ASSERT_TRUE(Eventually([&] { return Summarize(table).size() == 2; }, 3000));
         EXPECT_EQ(table.rowCount(), 2);
         EXPECT_EQ(TableCsv(table).count("\r\n"), 3) << "the header and the same two rows";
         // The line break comes after all: still the same two rows.
         Append(In("edit.txt"), "\r\n");
         library.RefreshAll();
         EXPECT_EQ(table.rowCount(), 2);
         EXPECT_EQ(Summarize(table).size(), 2u);
         ExpectFreshRead(library.Source(0));
       }},
      {"one 50 MB line is one unreadable row of its first characters, and its end unheld",
       [] {
         QByteArray line = RunLine(kDay, kTime, QString(50 * 1000 * 1000, u'я'), 30);
         Write(In("long.txt"), Lines({"Аня"}) + line + Lines({"Боря"}));
         DiaryLibrary library(nullptr, 200, false, kQuietMs);
         library.Open(In("long.txt"));
         ASSERT_TRUE(ReadWhole(library));
         DiaryTableModel table(library);
         table.Rebuild();
         ASSERT_EQ(table.rowCount(), 3);
         table.sort(DiaryTableModel::LineColumn);
         EXPECT_EQ(table.Kind(1), DiaryTableModel::Unreadable);
         EXPECT_EQ(library.Source(0).UnreadableCount(), 1);
         const QString name = table.Text(1, DiaryTableModel::NameColumn);
         EXPECT_EQ(name.size(), kCellChars + 1);
         EXPECT_TRUE(name.startsWith(kDay + QStringLiteral("; ") + kTime + QStringLiteral("; яяя")));
         EXPECT_EQ(name.back(), QChar(0x2026));
         EXPECT_EQ(Names(library.Source(0)).last(), QStringLiteral("Боря"));
         EXPECT_EQ(library.Source(0).Entries()[2].Line, 3);
         // A line feed written far into the line, where nothing of it is
         // held, in place of a letter: two long lines, found by the
         // whole-file comparison alone.
         QTest::qWait(3 * kQuietMs);
         Overwrite(In("long.txt"), qint64(Lines({"Аня"}).size()) + 30 * 1000 * 1000, "\n");
         ASSERT_TRUE(Eventually([&] { return library.Source(0).RowCount() == 4; }, 5000));
         EXPECT_EQ(library.Source(0).UnreadableCount(), 2);
         ExpectFreshRead(library.Source(0));
       }},
      {"a 50 MB line without a line end is the pending line, unreadable; lines come after it",
       [] {
         QByteArray line = RunLine(kDay, kTime, QString(50 * 1000 * 1000, u'я'), 30);
         line.chop(2);
         Write(In("long.txt"), Lines({"Аня"}) + line);
         DiaryLibrary library(nullptr, 200, true, kQuietMs);
         library.Open(In("long.txt"));
         ASSERT_TRUE(ReadWhole(library));
         const DiarySource& s = library.Source(0);
         ASSERT_EQ(s.RowCount(), 1);
         ASSERT_TRUE(s.Pending().has_value());
         EXPECT_FALSE(s.Pending()->Readable);
         EXPECT_LE(s.Pending()->Text.size(), kKeptLineBytes);
         EXPECT_EQ(s.Pending()->Line, 2);
         Append(In("long.txt"), "\r\n" + Lines({"Боря"}));
         ASSERT_TRUE(Eventually([&] { return s.RowCount() == 3; }, 3000));
         EXPECT_FALSE(s.Pending().has_value());
         EXPECT_EQ(Names(s).last(), QStringLiteral("Боря"));
         EXPECT_EQ(s.UnreadableCount(), 1);
         ExpectFreshRead(s);
       }},
      {"saved by Notepad as Unicode (UTF-16 LE with its mark), the drill's lines after", [] { SavedAsUtf16(true); }},
      {"saved as UTF-16 BE with its mark, the drill's lines after", [] { SavedAsUtf16(false); }},
      {"saved as UTF-8 with its mark, the drill's Windows-1251 lines after, a mark before a later line too",
       [] {
         const QString path = In("matnat.txt");
         Write(path, "\xEF\xBB\xBF" + TextOf(Lines({"Аня", "Боря"})).toUtf8() + Lines({"Вика"}) + "\xEF\xBB\xBF" +
                         TextOf(Lines({"Дима"})).toUtf8() + "\xEF\xBB\xBF\r\n");
         DiaryLibrary library;
         library.Open(path);
         const DiarySource& s = library.Source(0);
         EXPECT_EQ(Names(s), (QStringList{"Аня", "Боря", "Вика", "Дима"}));
         EXPECT_EQ(s.UnreadableCount(), 0);
         EXPECT_EQ(s.Entries()[3].Line, 4);
         EXPECT_EQ(s.EncodingNote(), QStringLiteral("UTF-8, Windows-1251"));
         for (const quiz::DiaryEntry& e : s.Entries()) EXPECT_TRUE(e.When.has_value());
         // The drill's file alone names none.
         Write(In("plain.txt"), Lines({"Аня"}));
         library.Open(In("plain.txt"));
         EXPECT_EQ(library.Source(1).EncodingNote(), QString());
       }},
      {"a socket says it is no regular file",
       [] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         const std::string native = NativeIn("sock.txt");
         ASSERT_LT(native.size(), sizeof addr.sun_path);
         std::memcpy(addr.sun_path, native.c_str(), native.size() + 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
         DiaryLibrary library;
         library.Open(In("sock.txt"));
         ExpectNotRegular(library);
         ::close(fd);
       }},
      {"a 1 GB sparse file is one unreadable pending line, within the address-space limit",
       [] {
         const int fd = ::open(NativeIn("sparse.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
         ::close(fd);
         DiaryLibrary library;
         library.Open(In("sparse.txt"));
         // Read on a thread: the open returns at once, the source empty
         // until the rows are in.
         const DiarySource& s = library.Source(0);
         EXPECT_TRUE(library.Reading(0));
         EXPECT_EQ(s.Status(), DiarySource::State::NotRead);
         ASSERT_TRUE(ReadWhole(library));
         EXPECT_EQ(s.Status(), DiarySource::State::Read);
         EXPECT_EQ(s.RowCount(), 0);
         ASSERT_TRUE(s.Pending().has_value());
         EXPECT_FALSE(s.Pending()->Readable);
       }},
      {"a 4 GB sparse file is refused in words, the other file stays open",
       [] {
         Write(In("matnat.txt"), Lines({"Аня"}));
         const int fd = ::open(NativeIn("sparse.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, off_t(4) << 30), 0);
         ::close(fd);
         DiaryLibrary library;
         library.Open(In("matnat.txt"));
         library.Open(In("sparse.txt"));
         ASSERT_EQ(library.Count(), 2);
         EXPECT_EQ(library.Source(1).Status(), DiarySource::State::Failed);
         EXPECT_EQ(library.Source(1).Error(), QStringLiteral("файл слишком велик (4096 МБ), читаются файлы до 2048 МБ"));
         EXPECT_EQ(Names(library.Source(0)), QStringList{QStringLiteral("Аня")});
       }},
      {"64 MB of one-letter lines, more rows than the size pays for, are refused in words",
       [] {
         QByteArray letters;
         for (int i = 0; i < 32 * 1000 * 1000; ++i) letters += "1\n";
         Write(In("letters.txt"), letters);
         letters.clear();
         DiaryLibrary library;
         library.Open(In("letters.txt"));
         ASSERT_TRUE(ReadWhole(library));
         EXPECT_EQ(library.Source(0).Status(), DiarySource::State::Failed);
         EXPECT_EQ(library.Source(0).Error(),
                   QStringLiteral("в нём слишком много строк для файла такого размера, это не дневник"));
       }},
      {"a file beyond the memory left is refused, not the end of the viewer; the other file stays open",
       [] {
#if defined(MATNAT_UNDER_ASAN)
         // AddressSanitizer's operator new ends the process where it cannot
         // allocate, rather than throw: nothing to see here.
         std::puts("not under AddressSanitizer");
         return;
#endif
         Write(In("matnat.txt"), Lines({"Аня"}));
         Write(In("feeds.txt"), QByteArray(300 * 1000 * 1000, '\n'));
         // What is left to this process: far less than the file.
         rlimit limit{};
         ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
         QFile status(QStringLiteral("/proc/self/statm"));
         ASSERT_TRUE(status.open(QIODevice::ReadOnly));
         const rlim_t used = rlim_t(status.readAll().split(' ').at(0).toLongLong()) * rlim_t(::sysconf(_SC_PAGESIZE));
         limit.rlim_cur = used + (rlim_t(200) << 20);
         ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
         DiaryLibrary library;
         library.Open(In("matnat.txt"));
         library.Open(In("feeds.txt"));
         ASSERT_TRUE(ReadWhole(library));
         EXPECT_EQ(library.Source(1).Status(), DiarySource::State::Failed);
         EXPECT_EQ(library.Source(1).Error(), QStringLiteral("не хватает памяти"));
         EXPECT_EQ(Names(library.Source(0)), QStringList{QStringLiteral("Аня")});
       }},
      {"100 MB of line feeds",
       [] {
         Write(In("feeds.txt"), QByteArray(100 * 1000 * 1000, '\n') + Lines({"Аня"}));
         DiaryLibrary library;
         library.Open(In("feeds.txt"));
         ASSERT_TRUE(ReadWhole(library));
         ASSERT_EQ(library.Source(0).Entries().size(), 1u) << "empty lines are no rows";
         EXPECT_EQ(library.Source(0).Entries()[0].Line, 100 * 1000 * 1000 + 1);
       }},
      {"a file the user may not read says so in Russian, and the watch is asked once",
       [] {
         Write(In("locked.txt"), Lines({"Аня"}));
         ASSERT_EQ(::chmod(NativeIn("locked.txt").c_str(), 0), 0);
         // Root reads everything: the row runs as nobody.
         if (::getuid() == 0) {
           ASSERT_EQ(::setgid(65534) | ::setuid(65534), 0);
         }
         static int complaints = 0;
         const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
           if (m.contains(QStringLiteral("inotify"))) ++complaints;
         });
         DiaryLibrary library;
         library.Open(In("locked.txt"));
         for (int i = 0; i < 5; ++i) library.RefreshAll();
         qInstallMessageHandler(previous);
         EXPECT_EQ(library.Source(0).Status(), DiarySource::State::Failed);
         EXPECT_EQ(library.Source(0).Error(), QStringLiteral("нет прав на чтение"));
         EXPECT_LE(complaints, 1);
       }},
      {"a pupil of a 50,000-character name charted, reported and filtered for", [] { LongNameShown(50000, false); }},
      {"a pupil of a 50 MB name charted, reported and filtered for", [] { LongNameShown(50 * 1000 * 1000, true); }},
      {"10,000 files dropped at once open in parts, the window answering between them, as one drop",
       [] {
         constexpr int kFiles = 10000;
         QStringList lines;
         for (int i = 0; i < kFiles; ++i) {
           const QString path = In("") + QStringLiteral("/d%1.txt").arg(i);
           Write(path, RunLine(kDay, kTime, QStringLiteral("Ученик %1").arg(i), i % 41));
           lines << QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
         }
         // The same file again, and once more through a link.
         lines << lines.front();
         ASSERT_EQ(::symlink(NativeIn("d1.txt").c_str(), NativeIn("link.txt").c_str()), 0);
         lines << QString::fromLatin1(QUrl::fromLocalFile(In("link.txt")).toEncoded());
         DiaryWindow w(In("matnat.txt"));
         w.show();
         QMimeData dropped;
         dropped.setData(QStringLiteral("text/uri-list"), (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
         DropOn(w, dropped);
         // The drop's event has returned with files still to open, and the
         // window takes events before the last of them is open.
         EXPECT_TRUE(w.Opening());
         int answeredWhileOpening = 0;
         QTimer tick;
         QObject::connect(&tick, &QTimer::timeout, [&] { answeredWhileOpening += w.Opening() ? 1 : 0; });
         tick.start(0);
         ASSERT_TRUE(Eventually([&] { return !w.Opening(); }, 8000)) << w.Library().Count();
         EXPECT_GT(answeredWhileOpening, 0);
         // As one drop always did: each file once, in the order dropped.
         ASSERT_EQ(w.Library().Count(), kFiles + 1);
         for (int i = 0; i < kFiles; i += 997)
           EXPECT_EQ(w.Library().Source(i + 1).Path(), In("") + QStringLiteral("/d%1.txt").arg(i));
         EXPECT_EQ(w.Table().TotalRows(), kFiles);
         EXPECT_EQ(w.Summary().Pupils().size(), std::size_t(kFiles));
         EXPECT_EQ(w.statusBar()->currentMessage(),
                   QStringLiteral("Открыто файлов: 10000; уже были открыты: 2. Показано: 10000 из 10000"));
         ExpectFreshRead(w.Library().Source(kFiles));
         // Each of them followed by its change events, the last too.
         Append(In("") + QStringLiteral("/d%1.txt").arg(kFiles - 1), RunLine(kDay, kTime, QStringLiteral("Вера"), 30));
         ASSERT_TRUE(Eventually([&] { return w.Table().TotalRows() == kFiles + 1; }, DiaryLibrary::kPollMs / 2));
       }},
      {"a path through a link and \"..\" opens the file the system opens, by every way in",
       [] {
         // linkdir leads to real/sub: linkdir/.. is real, not the folder
         // that holds the link.
         ASSERT_TRUE(QDir(Dir()).mkpath(QStringLiteral("real/sub")));
         ASSERT_EQ(::symlink("real/sub", NativeIn("linkdir").c_str()), 0);
         // gonedir leads nowhere: gonedir/../x.txt is no file at all.
         ASSERT_EQ(::symlink("nowhere", NativeIn("gonedir").c_str()), 0);
         for (const char* name : {"x.txt", "y.txt", "z.txt"}) {
           Write(In((std::string("real/") + name).c_str()), Lines({"Аня"}));
           Write(In(name), Lines({"Боря"}));
         }
         ASSERT_TRUE(QDir::setCurrent(Dir()));
         // The command line: relative, as typed.
         DiaryWindow w(In("matnat.txt"), {QStringLiteral("linkdir/../x.txt"), QStringLiteral("linkdir/../later.txt"),
                                          QStringLiteral("gonedir/../x.txt")});
         ASSERT_EQ(w.Library().Count(), 4);
         EXPECT_EQ(Names(w.Library().Source(1)), QStringList{QStringLiteral("Аня")});
         EXPECT_EQ(w.Library().Source(1).Path(), Dir() + QStringLiteral("/linkdir/../x.txt")) << "shown as given";
         EXPECT_EQ(w.Library().Source(3).Status(), DiarySource::State::Missing);
         EXPECT_TRUE(w.Library().Source(3).Entries().empty());
         // Dropped, and as the dialog gives it.
         QMimeData dropped;
         dropped.setData(QStringLiteral("text/uri-list"), "file://" + QFile::encodeName(Dir()) + "/linkdir/../y.txt\r\n");
         DropOn(w, dropped);
         w.OpenFiles({Dir() + QStringLiteral("/linkdir/../z.txt")});
         ASSERT_EQ(w.Library().Count(), 6);
         EXPECT_EQ(Names(w.Library().Source(4)), QStringList{QStringLiteral("Аня")});
         EXPECT_EQ(Names(w.Library().Source(5)), QStringList{QStringLiteral("Аня")});
         // The same file by its own path is the one already open.
         w.OpenFiles({In("real/x.txt")});
         EXPECT_EQ(w.Library().Count(), 6);
         // A diary that does not exist yet is watched for where the system
         // would create it (seen by its event, well before the poll).
         EXPECT_EQ(w.Library().Source(2).Status(), DiarySource::State::Missing);
         Write(In("later.txt"), Lines({"Боря"}));
         QTest::qWait(300);
         EXPECT_EQ(w.Library().Source(2).Status(), DiarySource::State::Missing);
         Write(In("real/later.txt"), Lines({"Вера"}));
         ASSERT_TRUE(Eventually([&] { return w.Library().Source(2).Status() == DiarySource::State::Read; },
                                DiaryLibrary::kPollMs / 2));
         EXPECT_EQ(Names(w.Library().Source(2)), QStringList{QStringLiteral("Вера")});
       }},
  };
  return rows;
}

}  // namespace

// A row of the table, in the process the parent started for it.
TEST(HostileRow, InItsOwnProcess) {
  const QByteArray name = qgetenv("MATNAT_HOSTILE_ROW");
  // In an ordinary run of the whole binary no row is named, so this test steps aside.
  if (name.isEmpty()) {
    GTEST_SKIP() << "run by HostileFiles";
  }
  for (const Row& row : Table()) {
    if (name == row.name) return row.run();
  }
  FAIL() << "no row " << name.constData();
}

// For each row the parent makes a folder and a pipe, starts this same binary again with the row's
// name in the environment, and collects its output until it ends or time runs out. It then reaps
// the child and removes the folder before judging the result.
TEST(HostileFiles, EachRowUnderAHangGuardAndAnAddressSpaceLimit) {
  for (const Row& row : Table()) {
    SCOPED_TRACE(row.name);
    // A writable array, as `mkdtemp` puts the real name over the X's. It creates the folder for
    // its owner alone, and the mode is widened because one row may go on as another user.
    char dir[] = "/tmp/matnat-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    ::chmod(dir, 0777);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Exec gives the row a fresh process image instead of a copy of the parent's state. If it
    // fails, `_exit` ends the copy at once, so it cannot run on into the parent's loop.
    if (child == 0) {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::close(out[0]);
#if !defined(MATNAT_UNDER_ASAN)
      // AddressSanitizer reserves far more address space than this.
      constexpr rlim_t kAddressSpace = rlim_t(1) << 30;
      // Set after the fork, so the parent stays unlimited; the limit outlives exec and holds for
      // the whole row.
      const rlimit limit{kAddressSpace, kAddressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
#endif
      ::setenv("MATNAT_HOSTILE_ROW", row.name, 1);
      ::setenv("MATNAT_HOSTILE_DIR", dir, 1);
      ::execl("/proc/self/exe", "viewer_hostile_tests", "--gtest_filter=HostileRow.*", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string log;
    // One deadline for the whole row: a child that keeps printing does not gain time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    bool hung = false;
    for (;;) {
      pollfd p{out[0], POLLIN, 0};
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) {
        hung = true;
        break;
      }
      // On a timeout or an interrupted wait the loop simply goes round, and the time left is
      // worked out again.
      if (::poll(&p, 1, left) > 0) {
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        // Zero means every write end is closed, normally because the child has ended. That is why
        // the parent closes its own copy first; otherwise this end would never come.
        if (n <= 0) break;
        log.append(buf, std::size_t(n));
      }
    }
    // Must come before `waitpid`, which would otherwise wait for the hung child without limit.
    if (hung) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(out[0]);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    EXPECT_FALSE(hung) << "no answer within " << kHangGuardMs << " ms\n" << log;
    // The exit code has meaning only for a process that ended by itself, so a crash or a kill
    // fails here too, as does 127 from a failed exec.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << log;
    // Exit code 0 is not enough: it also comes back when the test was skipped or when the filter
    // matched nothing.
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
  }
}

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
