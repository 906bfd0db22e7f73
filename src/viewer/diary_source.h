// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One diary file as the viewer follows it. Each refresh reads only what was
// appended since the last one, from the end of the last whole line on; a file
// that got shorter, was replaced by another or was rewritten in place is read
// again from the start, so that whatever the file went through, once it
// settles the rows are those of a fresh read. The file is opened for reading
// only, without blocking, and never locked, so the program that appends to it
// never waits for the viewer; what is not a regular file (a FIFO, a device)
// is not read at all. The text ends where the append's end-mark rule
// (EndMarkCut) says, applied to the file's end.

#include <QString>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quiz/diary_reader.h"
#include "sys/file_read.h"
#include "viewer/row_array.h"

namespace viewer {

// Runs fn(0) ... fn(n - 1), each on a thread of its own but the first, for
// work over many rows that reads shared data and writes its own part.
// Threads are as many as the cores this process may run on, but at most 16
// (each one's allocator reserves address space of its own).
std::size_t WorkThreads();
inline const std::size_t kMaxThreads = WorkThreads();
// How many parts (and threads) work over `items` takes: one for each `each`
// of them, so that a small file is not split among threads that cost more
// to start than they save.
inline std::size_t PartsFor(std::size_t items, std::size_t each) {
  return std::clamp<std::size_t>(items / each, 1, kMaxThreads);
}
template <typename Fn>
void ParallelFor(std::size_t n, Fn fn) {
  // What a thread throws (std::bad_alloc) is thrown again here, once all
  // have ended, rather than ending the program.
  std::vector<std::exception_ptr> errors(n);
  auto guarded = [&](std::size_t k) {
    try {
      fn(k);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < n; ++k) {
    // No thread to be had (no memory for its stack): this one does it.
    try {
      threads.emplace_back(guarded, k);
    } catch (const std::system_error&) {
      guarded(k);
    }
  }
  if (n > 0) guarded(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// What tells two paths to one file apart: device and file number.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Node = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A path as the system takes it (the name's bytes on Linux, UTF-8 on
// Windows), and as the viewer shows it.
std::string NativePath(const QString& path);
QString DisplayPath(const std::string& native);

// The identity of the file at a path; nothing when it cannot be examined.
std::optional<FileIdentity> IdentityOf(const QString& path);
std::optional<FileIdentity> IdentityOfNative(const std::string& native);

// An operating system's error (an errno value) in Russian: the common ones
// by a table of our own, whatever the language of the system.
QString SystemErrorText(int code);

// The order in which this computer's regional format (LC_TIME on Linux)
// writes day and month; nothing when it writes neither first.
std::optional<quiz::DateOrder> LocaleDateOrder();

// One whole line of a file as the viewer keeps it: where its bytes are and
// what was read of them, never its text (decoded only to be shown).
struct SourceRow {
  static constexpr std::int64_t kNoWhen = INT64_MIN;
  // Long: longer than any diary line (kMaxLineBytes); only its start is kept.
  enum Flag : std::uint8_t { Readable = 1, Utf8 = 2, KnownGrade = 4, Plausible = 8, YearFirst = 16, DateValid = 32, Long = 64 };
  std::int64_t Offset = 0;        // of the line among the texts held (DiarySource::LineBytes)
  std::int64_t When = kNoWhen;    // as quiz::DiaryEntry::When
  std::int32_t Line = 0;          // from 1
  std::uint32_t Length = 0;       // bytes, without the line end
  std::int32_t Score = -1;
  std::uint32_t Name = 0;         // DiarySource::NameText
  std::uint32_t Grade = 0;        // DiarySource::GradeText
  std::int32_t Seconds = -1;      // the time of day read
  std::int16_t DateA = -1, DateC = -1;
  std::uint8_t DateB = 0;
  char DateSeparator = 0;
  std::uint8_t Flags = 0;
  bool Is(Flag f) const { return (Flags & f) != 0; }
  std::optional<std::int64_t> WhenRead() const { return When == kNoWhen ? std::nullopt : std::optional(When); }
};

// No line the drill writes comes near this length: a longer line is no
// diary line, and it is read without being held: its first bytes, enough for
// the 1,000 characters a cell shows and one more, and a fingerprint of the
// rest for the whole-file comparison.
inline constexpr std::size_t kMaxLineBytes = 64 << 10;
inline constexpr std::size_t kKeptLineBytes = 4 * 1001;
// Larger files are refused: no diary of a district's years comes near it, and
// the bytes of a file are held while it is open.
inline constexpr std::int64_t kMaxFileBytes = std::int64_t(2) << 30;

// A fingerprint of bytes handed in pieces of any size: the same bytes give
// the same value however they are cut.
class Fingerprint {
 public:
  void Add(const char* bytes, std::size_t n);
  std::uint64_t Value() const;
  bool operator==(const Fingerprint& o) const { return Value() == o.Value(); }

 private:
  static constexpr std::size_t kLanes = 4;
  std::uint64_t lanes_[kLanes] = {1, 2, 3, 4};
  std::uint64_t word_ = 0;
  std::uint64_t count_ = 0;
};

class DiarySource {
 public:
  enum class State { NotRead, Missing, Read, Failed };

  explicit DiarySource(QString path, std::optional<quiz::DateOrder> locale = LocaleDateOrder());
  // A path by its bytes, which need not be valid UTF-8.
  explicit DiarySource(std::string nativePath, std::optional<quiz::DateOrder> locale = LocaleDateOrder());

  // The path as the viewer shows it: as it was given, where the file was
  // named by another path than the one read (ShowAs).
  const QString& Path() const { return path_; }
  void ShowAs(QString path) { path_ = std::move(path); }
  const std::string& Native() const { return native_; }
  State Status() const { return state_; }
  // Why the last refresh failed, in Russian.
  const QString& Error() const { return error_; }
  std::optional<FileIdentity> Identity() const { return identity_; }

  // The file's whole lines (empty lines are none), and a last line without
  // its line break.
  int RowCount() const { return int(rows_.size()); }
  const SourceRow& Row(int i) const { return rows_[std::size_t(i)]; }
  std::string_view LineBytes(int i) const;
  // A line read whole, its text decoded.
  quiz::DiaryEntry Entry(int i) const;
  // A readable line's score as written (for one too large to be held).
  QString ScoreDigits(int i) const;
  // Every line read whole: for small files (and tests), as it decodes all.
  std::vector<quiz::DiaryEntry> Entries() const;
  int UnreadableCount() const { return unreadable_; }
  // The names and grades as written, each once.
  const QString& NameText(std::uint32_t id) const { return nameTexts_[id]; }
  const QString& GradeText(std::uint32_t id) const { return gradeTexts_[id]; }
  std::uint32_t NameCount() const { return std::uint32_t(nameTexts_.size()); }
  std::uint32_t GradeCount() const { return std::uint32_t(gradeTexts_.size()); }
  const std::optional<quiz::DiaryEntry>& Pending() const { return pending_; }
  // The pending line reads whole and stayed as it is while the file was
  // quiet (Settle): it counts as a complete line, though it has no line
  // break yet.
  bool PendingSettled() const { return pendingSettled_; }

  enum class Change { None, Appended, Reset };
  // Reads what changed since the last call. Appended: Entries() only grew
  // (and the pending line may have changed); Reset: read again from the start
  // (or the file is gone), so earlier entries may be gone.
  Change Refresh();

  // Once the file has been quiet for a while: a pending line that reads
  // whole settles. Whether that changed anything.
  bool Settle();

  // What was read so far, for comparing the whole file with it away from
  // the window's thread (never changed, only added to): each stretch of the
  // file read, with its bytes as held, or, where they are not held as they
  // stand (the rest of a long line, text read as UTF-16), a fingerprint of
  // them.
  struct Piece {
    std::int64_t From = 0, To = 0;              // in the file
    std::shared_ptr<const std::string> Text;    // the lines as held
    bool AsRead = true;                         // Text is the file's bytes [From, To)
    std::uint64_t Print = 0;                    // else the fingerprint of those bytes
  };
  struct Held {
    std::string Native;
    FileIdentity Identity;
    std::uint64_t Generation = 0;
    std::vector<Piece> Pieces;  // in order
  };
  Held Snapshot() const;
  // Whether the file at the snapshot's path is still the file and holds the
  // same bytes where the snapshot has them. Runs on any thread.
  static bool StillHolds(const Held& held);
  // Forgets what was read, so that the next refresh reads from the start,
  // unless the source was read anew since the snapshot.
  void Invalidate(std::uint64_t generation);
  std::uint64_t Generation() const { return generation_; }

  // What the last refresh saw of the file without reading it: which file,
  // its size and its times. Any change of it, even one that changed no row
  // (an edit in place of the same size), calls for the whole-file check.
  struct Stamp {
    std::optional<FileIdentity> Identity;
    std::int64_t Size = -1, ModifiedNs = -1, ChangedNs = -1;
    bool operator==(const Stamp&) const = default;
  };
  Stamp Looked() const { return Stamp{identity_, size_, modified_ns_, changed_ns_}; }

 // The encodings the file's lines came in (Windows-1251 counts only for
  // lines with a letter of it, not plain ASCII), and what the file's notice
  // says of them: nothing for a file in Windows-1251 alone.
  enum Encoding : unsigned { Cp1251 = 1, Utf8 = 2, Utf16Le = 4, Utf16Be = 8 };
  unsigned Encodings() const { return encodings_; }
  QString EncodingNote() const;

  // A stretch of the file as one read takes it: whole lines held as they
  // stand, whole lines held as text of another form (read from UTF-16), or
  // one line too long to be a diary line, of which only the start is held.
  struct Part {
    enum Kind { AsRead, Decoded, Long } What = AsRead;
    std::int64_t From = 0, To = 0;
    std::string Text;
    std::uint64_t Print = 0;  // of the file's bytes, unless AsRead
    bool Ended = true;        // a long line: its line end read
    unsigned Encodings = 0;   // of its lines, where TakeLines does not tell them
  };

 private:
  void Clear();
  // Nothing read: why (an errno value, or in words), and what that changed.
  Change Fail(int code, bool hadAny);
  Change Fail(State state, QString why, bool hadAny);
  Change Look(const ReadOnlyFile& file, const FileInfo& info, bool hadAny);
  bool HeadAndTailAsRead(const ReadOnlyFile& file) const;
  Change ReadFrom(const ReadOnlyFile& file, const FileInfo& info, bool reset, bool hadAny);
  // The file's bytes [consumed_, end) as parts, the last one the pending
  // line (as it stands, or Long without its end); 0 or minus the error.
  int ReadParts(const ReadOnlyFile& file, std::int64_t end, std::vector<Part>& parts);
  // The same for a file in UTF-16, read whole.
  int ReadUtf16Parts(const ReadOnlyFile& file, std::int64_t end, std::vector<Part>& parts);
  // A part of whole lines or a long line, held from now on.
  void TakePart(Part part);
  void TakeLines(std::string_view whole, std::int64_t offset, bool decoded);
  // The last line without its line break, and what the refresh changed.
  Change TakePending(const Part& part, std::size_t countBefore, const quiz::DateEvidence& before, bool reset,
                     bool hadAny);
  // Keeps the file's first and last bytes read, for HeadAndTailAsRead.
  void KeepEnds(const ReadOnlyFile& file);

 public:
  // Lines read apart from the others (on a thread of their own).
  struct Stretch {
    std::vector<std::pair<std::string_view, bool>> Names, Grades;  // bytes, UTF-8
    quiz::DateEvidence Evidence;
    int Lines = 0;
    int Unreadable = 0;
    unsigned Encodings = 0;
  };

 private:
  // Its rows, rows_[from, to), take the file's names, grades and line numbers.
  void MergeStretch(const Stretch& stretch, std::size_t from, std::size_t to);
  std::uint32_t Intern(std::string_view bytes, bool utf8, std::vector<QString>& texts);
  void Resolve(SourceRow& row) const;

  QString path_;
  std::string native_;
  std::optional<quiz::DateOrder> locale_;
  State state_ = State::NotRead;
  QString error_;
  std::optional<FileIdentity> identity_;
  RowArray<SourceRow> rows_;
  // Where each piece's text starts among the texts held, end to end (a
  // row's Offset).
  std::vector<std::int64_t> textStarts_;
  std::int64_t textSize_ = 0;
  // Names and grades by their bytes (which stay in the chunks), Windows-1251
  // and UTF-8 apart.
  std::unordered_map<std::string_view, std::uint32_t> interned_[2][2];
  std::vector<QString> nameTexts_, gradeTexts_;
  int unreadable_ = 0;
  std::optional<quiz::DiaryEntry> pending_;
  bool pendingSettled_ = false;
  quiz::DateEvidence evidence_;
  std::vector<Piece> pieces_;  // the whole lines read
  std::string head_, tail_;    // the file's bytes [0, 4 KiB) and the 4 KiB before consumed_
  unsigned utf16_ = 0;         // Utf16Le or Utf16Be: the file began with that byte-order mark
  unsigned encodings_ = 0;
  std::string pendingKey_;     // what tells the pending line's bytes from others
  std::int64_t rowBudget_ = 0;  // the rows that the file's size pays for
  std::int64_t consumed_ = 0;  // bytes up to the end of the last whole line
  int lines_ = 0;              // line breaks up to there
  std::int64_t size_ = -1;
  std::int64_t modified_ns_ = -1;
  std::int64_t changed_ns_ = -1;
  std::uint64_t generation_ = 0;
};

}  // namespace viewer
