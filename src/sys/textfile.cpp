// SPDX-License-Identifier: GPL-3.0-or-later
// The diary append's bound and its error; the append itself is each
// system's (textfile_posix.cpp, textfile_windows.cpp).
#include "sys/textfile.h"

#include "sys/sysutils.h"
#include "sys/textfile_calls.h"
#include "sys/textfile_parts.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

using namespace textfile_parts;

namespace {

constexpr char kCtrlZ = 26;

}  // namespace

Placement textfile_parts::Place(std::string_view tail, long long size) {
  Placement p{EndMarkCut(tail, size), ""};
  if (p.At > 0) {
    const long long first = size - static_cast<long long>(tail.size());  // file offset of tail[0]
    const char last = tail[static_cast<std::size_t>(p.At - 1 - first)];
    // A kill can fall between a line's CR and its LF: the LF alone ends it.
    p.Break = last == '\n' ? "" : last == '\r' ? "\n" : "\r\n";
  }
  return p;
}

long long EndMarkCut(std::string_view tail, long long size) {
  const long long block = std::min({kBlock, static_cast<long long>(tail.size()), size});
  const char* blockStart = tail.data() + tail.size() - block;
  if (block > 0) {
    if (const void* hit = std::memchr(blockStart, kCtrlZ, static_cast<std::size_t>(block)))
      return size - block + (static_cast<const char*>(hit) - blockStart);
  }
  return size;
}

namespace {

// One append at a time in this process: the file lock is the process's, so
// two threads would both hold it. A second thread waits for it within its own
// press's bound.
std::timed_mutex& AppendMutex() {
  static std::timed_mutex m;
  return m;
}

}  // namespace

std::chrono::milliseconds& AppendLockWait() {
  static std::chrono::milliseconds wait(2000);
  return wait;
}

// The bound runs from here: the wait for another thread's append, for the
// file's opening and for its locks all come out of it.
AppendResult AppendToTextFile(const std::string& path, std::string_view line) {
  const Clock::time_point deadline = Clock::now() + AppendLockWait();
  std::unique_lock<std::timed_mutex> one(AppendMutex(), std::defer_lock);
  // A deadline already past still gives the mutex one try.
  if (!one.try_lock_until(deadline)) return {kFileNotOpen, false, AppendLeft::Nothing};
  return AppendAlone(path, line, deadline);
}

namespace {

std::u16string_view NoteOn(AppendLeft left) {
  switch (left) {
    case AppendLeft::Nothing:
      break;
    case AppendLeft::Line:
      return u"the line may be in the file";
    case AppendLeft::PartOfLine:
      return u"a part of the line may be in the file";
    case AppendLeft::CutAtEndMark:
      return u"the file was cut at its end mark";
    case AppendLeft::EmptyDiary:
      return u"an empty diary was left";
  }
  return {};
}

}  // namespace

void AppendLine(const std::string& path, std::string_view line) {
  const AppendResult r = AppendToTextFile(path, line);
  if (!r) throw EInOutError(r.Code, NoteOn(r.Left));
}
