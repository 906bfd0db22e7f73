// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-diary-hostile-bench [FOLDER]: files a teacher's disk may hold in
// place of a diary, each opened by the viewer's reading in a process of its
// own, as the window opens it: the time the open keeps the window's thread,
// the time until the file is read (a large one on a thread) and the longest
// the window's thread answers no event meanwhile, the table built after it, and the
// process's peak resident memory against the budget of twice the file and
// 100 MB; then how long an edit in place that keeps the size and the time
// takes to be seen, with change events and without. The files are made in FOLDER (default: a new folder in /tmp) and
// removed after.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "quiz/cp1251.h"
#include "quiz/diary_line.h"
#include "viewer/diary_library.h"
#include "viewer/diary_model.h"

namespace {

// One diary line as the drill writes it, Windows-1251.
QByteArray Line(const QString& name, int score) {
  const std::string bytes = quiz::DiaryLine(u"22.12.2026", u"10:00:00", name.toStdU16String(),
                                            (QStringLiteral("Ваш балл ") + QString::number(score)).toStdU16String(),
                                            u"Хорошо");
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray Utf16Le(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

long PeakKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').at(0).toLong();
  return -1;
}

// Opens `path` as the window does and prints what it cost (in a process of
// its own, started afresh, so that the peak is its own).
int Open(const char* what, const QString& path) {
  int argc = 1;
  char name[] = "matnat-diary-hostile-bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  viewer::DiaryLibrary library(nullptr, 3600 * 1000, false);
  QElapsedTimer clock, gap;
  clock.start();
  library.Open(path);
  const double returnedMs = double(clock.nsecsElapsed()) / 1e6;
  // A large file is read on a thread: the window's thread answers a call
  // posted to it again and again meanwhile; the longest it went without.
  gap.start();
  qint64 freezeNs = clock.nsecsElapsed();
  bool pinging = true;
  std::function<void()> ping = [&] {
    freezeNs = std::max(freezeNs, gap.nsecsElapsed());
    gap.restart();
    if (pinging) QMetaObject::invokeMethod(&app, ping, Qt::QueuedConnection);
  };
  QMetaObject::invokeMethod(&app, ping, Qt::QueuedConnection);
  while (library.ReadingCount() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  pinging = false;
  QCoreApplication::processEvents();
  const double openMs = double(clock.nsecsElapsed()) / 1e6;
  viewer::DiaryTableModel table(library);
  clock.restart();
  table.Rebuild();
  const double tableMs = double(clock.nsecsElapsed()) / 1e6;
  const viewer::DiarySource& s = library.Source(0);
  const double size = double(QFileInfo(path).size());
  const bool failed = s.Status() == viewer::DiarySource::State::Failed;
  std::printf("%-46s %7.1f MB  open returns %6.1f ms, read %7.1f ms, longest freeze %6.1f ms  table %5.1f ms  rows %6d (unreadable %d)%s  peak %6.1f MiB "
              "(budget %.0f)  %s%s\n",
              what, size / 1e6, returnedMs, openMs, double(freezeNs) / 1e6, tableMs, s.RowCount(), s.UnreadableCount(), s.Pending() ? " + pending" : "",
              double(PeakKiB()) / 1024.0, (2 * size + 100e6) / 1048576.0, failed ? "refused: " : "",
              qPrintable(failed ? s.Error() : s.EncodingNote()));
  return 0;
}

void Measure(const char* what, const QString& path) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/proc/self/exe", "matnat-diary-hostile-bench", "--open", what, QFile::encodeName(path).constData(),
            nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%-46s failed (status %d)\n", what, status);
}

void Sparse(const QString& path, qint64 size) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0) std::perror("sparse file");
  if (fd >= 0) ::close(fd);
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::fprintf(stderr, "cannot write\n");
}

// A rewrite in place of line 50,000 of 100,000 (same size, the old
// modification time put back): how long until the viewer shows it, with the
// real poll and quiet times, with change events and by the poll alone.
void Noticed(const QString& path, bool events) {
  auto file = [](const char* name) {
    QByteArray all;
    for (int i = 0; i < 100000; ++i) all += Line(i == 50000 ? QString::fromUtf8(name) : QStringLiteral("Ученик %1").arg(i, 6, 10, QChar(u'0')), 30);
    return all;
  };
  Write(path, file("Ученик 050000"));
  int argc = 1;
  char name[] = "matnat-diary-hostile-bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  viewer::DiaryLibrary library(nullptr, viewer::DiaryLibrary::kPollMs, events);
  library.Open(path);
  // Past the first comparison after the open.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  struct stat before {};
  ::stat(QFile::encodeName(path).constData(), &before);
  QFile f(path);
  f.open(QIODevice::ReadWrite);
  f.write(file("Ученик ЯЯЯЯЯЯ"));
  f.close();
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
  clock.restart();
  const std::u16string want = u"Ученик ЯЯЯЯЯЯ";
  while (library.Source(0).Entry(50000).Name != want && clock.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  std::printf("%-46s noticed after %.2f s (poll %.0f s, quiet %.0f s)\n",
              events ? "line 50,000 of 100,000 rewritten, with events" : "line 50,000 of 100,000 rewritten, poll alone",
              double(clock.elapsed()) / 1000.0, viewer::DiaryLibrary::kPollMs / 1000.0,
              viewer::DiaryLibrary::kQuietMs / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--open") == 0) return Open(argv[2], QFile::decodeName(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "--rewrite") == 0) {
    Noticed(QFile::decodeName(argv[3]), std::strcmp(argv[2], "events") == 0);
    return 0;
  }
  QTemporaryDir temp;
  const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path());
  const QString file = dir.filePath(QStringLiteral("hostile.txt"));
  {
    const QByteArray longLine = Line(QString(50 * 1000 * 1000, u'я'), 30);
    Write(file, Line(QStringLiteral("Аня"), 30) + longLine + Line(QStringLiteral("Боря"), 31));
    Measure("a 50 MB line among two diary lines", file);
    Write(file, Line(QStringLiteral("Аня"), 30) + longLine.chopped(2));
    Measure("a 50 MB line without its line end", file);
  }
  {
    QByteArray lines;
    for (int i = 0; i < 100000; ++i) lines += Line(QStringLiteral("Ученик %1").arg(i % 300), i % 42);
    const QString text = QString::fromStdU16String(quiz::DecodeCp1251(std::string_view(lines.constData(), std::size_t(lines.size()))));
    Write(file, QByteArray("\xFF\xFE") + Utf16Le(text) + Line(QStringLiteral("Вика"), 33));
  }
  Measure("100,000 lines in UTF-16 LE, one after in 1251", file);
  QFile::remove(file);
  Sparse(file, qint64(1) << 30);
  Measure("a 1 GiB sparse file", file);
  Sparse(file, qint64(4) << 30);
  Measure("a 4 GiB sparse file", file);
  {
    QByteArray letters;
    letters.reserve(64 * 1000 * 1000);
    for (int i = 0; i < 32 * 1000 * 1000; ++i) letters += "1\n";
    Write(file, letters);
  }
  Measure("64 MB of one-letter lines", file);
  QFile::remove(file);
  for (const char* how : {"events", "poll"}) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl("/proc/self/exe", "matnat-diary-hostile-bench", "--rewrite", how, QFile::encodeName(file).constData(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  QFile::remove(file);
  return 0;
}
