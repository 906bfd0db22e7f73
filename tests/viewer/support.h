// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Diary files for the viewer's tests, written as the drill writes them.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <ostream>
#include <string>

#include "quiz/cp1251.h"
#include "quiz/diary_line.h"

// Texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace viewer_test {

// Runs the event loop until `done` holds or the time is up; whether it held.
// (Qt's QTRY_ macros report to QTest, which a GoogleTest run never reads.)
template <typename Done>
[[nodiscard]] bool Eventually(Done done, int ms = 5000) {
  return QTest::qWaitFor(done, ms);
}

// Until the files the library reads on a thread (the large ones, as they
// are opened) are read.
template <typename Library>
[[nodiscard]] bool ReadWhole(const Library& library, int ms = 9000) {
  return QTest::qWaitFor([&] { return library.ReadingCount() == 0; }, ms);
}

// One diary line as the drill writes it: Windows-1251 with CR LF.
inline QByteArray Line(const QString& date, const QString& time, const QString& name, int score,
                       const QString& grade) {
  const std::string bytes =
      quiz::DiaryLine(date.toStdU16String(), time.toStdU16String(), name.toStdU16String(),
                      (QStringLiteral("Ваш балл ") + QString::number(score)).toStdU16String(), grade.toStdU16String());
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

inline QString GradeOf(int score) {
  if (score >= 36) return QStringLiteral("Молодец, так держать!");
  if (score >= 28) return QStringLiteral("Хорошо");
  if (score >= 13) return QStringLiteral("Удовлетворительно");
  return QStringLiteral("Правильно решенных примеров мало...");
}

// A line with the grade the drill gives for the score.
inline QByteArray RunLine(const QString& date, const QString& time, const QString& name, int score) {
  return Line(date, time, name, score, GradeOf(score));
}

inline void Write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
  QFile f(path);
  if (!f.open(mode)) qFatal("cannot write %s", qPrintable(path));
  f.write(bytes);
}

inline void Append(const QString& path, const QByteArray& bytes) { Write(path, bytes, QIODevice::Append); }

}  // namespace viewer_test
