// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_source.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "quiz/cp1251.h"
#include "quiz/diary_reader.h"
#include "quiz/diary_line.h"
#include "sys/sysutils.h"
#include "sys/textfile.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace viewer {

std::size_t WorkThreads() {
  std::size_t cores = std::thread::hardware_concurrency();
#if defined(__linux__)
  // Those this process may run on (taskset, a container's share), not all.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = std::size_t(CPU_COUNT(&set));
#endif
  return std::clamp<std::size_t>(cores, 1, 16);
}

namespace {

// What is compared with what was read on every change: the start of the file
// and the bytes just before the point read to.
constexpr std::int64_t kCheckBytes = 4096;
constexpr std::size_t kCompareBlock = 1 << 20;
// A file read at once is read on several threads from this size on.
constexpr std::size_t kParallelBytes = 4 << 20;
// What is read at a time: a stretch of whole lines held is at most this long
// (and a line longer than kMaxLineBytes).
constexpr std::size_t kReadBlock = 256 << 20;
// Read at a time into it: a long line is seen after this much more of it.
constexpr std::size_t kReadStep = 1 << 20;
// What a row costs, the table's share of it with it; a file whose lines make
// more rows than its size and an allowance pay for is no diary (a file of
// line feeds and single letters), and is not read.
constexpr std::int64_t kRowCost = std::int64_t(sizeof(SourceRow)) + 16;
constexpr std::int64_t kRowAllowance = std::int64_t(100) << 20;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::size_t kNone = std::string_view::npos;

struct TooManyRows {};

bool HasHighByte(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return (unsigned char)c >= 0x80; });
}

// What one line's bytes tell of the encodings met.
unsigned EncodingOf(std::string_view bytes, bool utf8) {
  return utf8 ? unsigned(DiarySource::Utf8) : HasHighByte(bytes) ? unsigned(DiarySource::Cp1251) : 0u;
}

// A line's start as held of a long line: its first kKeptLineBytes, without
// a character of UTF-8 cut in two.
std::string KeptStart(std::string_view bytes) {
  bytes = bytes.substr(0, kKeptLineBytes);
  std::size_t end = bytes.size(), i = end;
  // Back over the continuation bytes at the end, to the lead byte before them.
  while (i > 0 && end - i < 3 && ((unsigned char)bytes[i - 1] & 0xC0) == 0x80) --i;
  if (i > 0) {
    const unsigned char c = (unsigned char)bytes[i - 1];
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (c >= 0xC0 && end - (i - 1) < need) end = i - 1;
  }
  return std::string(bytes.substr(0, end));
}

// The first line in text[from, ...) longer than kMaxLineBytes, `from` being
// a line start: where it starts and where its line feed stands (kNone: not
// in the text). Looks at one window of every kMaxLineBytes / 2 bytes, so
// that lines of diary length cost next to nothing: every longer line holds
// a whole window without a line feed.
struct LongLine {
  std::size_t Start = kNone, End = kNone;
};
LongLine FindLongLine(std::string_view t, std::size_t from) {
  constexpr std::size_t kWindow = kMaxLineBytes / 2;
  std::size_t p = from;
  while (p < t.size()) {
    const std::size_t n = std::min(kWindow, t.size() - p);
    if (std::memchr(t.data() + p, '\n', n)) {
      p += n;
      continue;
    }
    const std::size_t back = t.substr(from, p - from).rfind('\n');
    const std::size_t start = back == kNone ? from : from + back + 1;
    const void* lf = std::memchr(t.data() + p + n, '\n', t.size() - p - n);
    const std::size_t end = lf ? std::size_t(static_cast<const char*>(lf) - t.data()) : kNone;
    if ((end == kNone ? t.size() : end) - start > kMaxLineBytes) return {start, end};
    if (end == kNone) break;
    p = end + 1;
  }
  return {};
}

// UTF-16 code units as UTF-8 (a lone surrogate as U+FFFD).
void AppendUtf16(std::string& out, const char* bytes, std::size_t n, bool littleEndian) {
  std::u16string units(n / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const unsigned char a = (unsigned char)bytes[2 * i], b = (unsigned char)bytes[2 * i + 1];
    units[i] = char16_t(littleEndian ? a | (b << 8) : (a << 8) | b);
  }
  out += QString::fromStdU16String(units).toStdString();
}

FileIdentity IdentityFrom(const FileInfo& info) { return FileIdentity{info.Device, info.Node}; }

// How many rows a stretch of whole lines makes: its lines that are not empty.
std::size_t RowsIn(std::string_view text) {
  std::size_t rows = 0, from = 0;
  while (from < text.size()) {
    const std::size_t lf = text.find('\n', from);
    const std::string_view line = quiz::WithoutLineEnd(text.substr(from, lf - from));
    rows += !line.empty() && line != kUtf8Bom;
    from = lf + 1;
  }
  return rows;
}

// The rows of a stretch of whole lines, read apart from the others into the
// place made for them: names and grades by ids of the stretch's own, line
// numbers from the stretch's start.
void ReadStretch(std::string_view text, std::int64_t offset, SourceRow* into, SourceRow* end, DiarySource::Stretch& out) {
  std::unordered_map<std::string_view, std::uint32_t> names[2], grades[2];
  auto id = [](std::unordered_map<std::string_view, std::uint32_t>& map, auto& list, std::string_view bytes, bool utf8) {
    const auto [it, added] = map.try_emplace(bytes, std::uint32_t(list.size()));
    if (added) list.emplace_back(bytes, utf8);
    return it->second;
  };
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t lf = text.find('\n', from);
    ++out.Lines;
    std::string_view raw = quiz::WithoutLineEnd(text.substr(from, lf - from));
    const std::size_t at = from;
    from = lf + 1;
    // A byte-order mark may stand before any line (files joined, or saved
    // again from an editor), and belongs to no field.
    std::size_t skipped = 0;
    if (raw.substr(0, 3) == kUtf8Bom) {
      raw.remove_prefix(3);
      skipped = 3;
      out.Encodings |= DiarySource::Utf8;
    }
    // An empty line is no row (RowsIn counts the same); it keeps its number.
    if (raw.empty()) continue;
    if (into == end) break;
    const quiz::LineFacts f = quiz::ReadLineFacts(raw);
    SourceRow& row = *into++;
    row = SourceRow{};
    row.Offset = offset + std::int64_t(at + skipped);
    row.Line = out.Lines;
    row.Length = std::uint32_t(std::min<std::size_t>(raw.size(), UINT32_MAX));
    if (f.Readable) {
      row.Flags = SourceRow::Readable | (f.Utf8 ? SourceRow::Utf8 : 0) | (f.KnownGrade ? SourceRow::KnownGrade : 0) |
                  (f.Plausible ? SourceRow::Plausible : 0) | (f.Written.YearFirst ? SourceRow::YearFirst : 0) |
                  (f.Written.Valid ? SourceRow::DateValid : 0);
      row.Score = f.Score;
      row.Seconds = f.Seconds;
      row.DateA = std::int16_t(f.Written.A);
      row.DateB = std::uint8_t(std::max(f.Written.B, 0));
      row.DateC = std::int16_t(f.Written.C);
      row.DateSeparator = char(f.Written.Separator);
      row.Name = id(names[f.Utf8], out.Names, f.Name, f.Utf8);
      row.Grade = id(grades[f.Utf8], out.Grades, f.Grade, f.Utf8);
      out.Evidence.Add(f.Written);
      out.Encodings |= f.Utf8 ? DiarySource::Utf8 : DiarySource::Cp1251;
    } else {
      row.Flags = f.Utf8 ? SourceRow::Utf8 : 0;
      out.Encodings |= EncodingOf(raw, f.Utf8);
      ++out.Unreadable;
    }
  }
}

}  // namespace

std::string NativePath(const QString& path) {
#if defined(_WIN32)
  return path.toStdString();
#else
  return QFile::encodeName(path).toStdString();
#endif
}

QString DisplayPath(const std::string& native) {
#if defined(_WIN32)
  return QString::fromStdString(native);
#else
  return QFile::decodeName(QByteArray::fromStdString(native));
#endif
}

std::optional<FileIdentity> IdentityOfNative(const std::string& native) {
  FileInfo info;
  if (InfoOfPath(native, info) != 0) return std::nullopt;
  return IdentityFrom(info);
}

std::optional<FileIdentity> IdentityOf(const QString& path) { return IdentityOfNative(NativePath(path)); }

QString SystemErrorText(int code) {
  switch (code) {
    case ENOENT: return QStringLiteral("нет такого файла или папки");
    case EACCES: return QStringLiteral("нет прав на чтение");
    case ELOOP: return QStringLiteral("символьные ссылки ведут по кругу");
    case EISDIR: return QStringLiteral("это папка, а не файл");
    case ENOSPC: return QStringLiteral("на диске нет места");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    case ENOMEM: return QStringLiteral("не хватает памяти");
    default: return QString::fromLocal8Bit(std::strerror(code));
  }
}

std::optional<quiz::DateOrder> LocaleDateOrder() {
  // The 21st of December 2004 at noon, written in the regional format: where
  // the 21 stands tells the order.
  std::tm tm{};
  tm.tm_year = 2004 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 21;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const std::u16string written = ShortDateString(std::mktime(&tm));
  const std::size_t day = written.find(u"21"), month = written.find(u"12");
  if (day == std::u16string::npos || month == std::u16string::npos) return std::nullopt;
  if (day < month) return quiz::DateOrder::DayFirst;
  // yyyy-MM-dd puts the month first too, but says nothing of d/M against M/d.
  if (written.find(u"2004") < month) return std::nullopt;
  return quiz::DateOrder::MonthFirst;
}

DiarySource::DiarySource(QString path, std::optional<quiz::DateOrder> locale)
    : path_(std::move(path)), native_(NativePath(path_)), locale_(locale) {}

DiarySource::DiarySource(std::string nativePath, std::optional<quiz::DateOrder> locale)
    : path_(DisplayPath(nativePath)), native_(std::move(nativePath)), locale_(locale) {}

void DiarySource::Clear() {
  rows_.clear();
  for (auto& byKind : interned_)
    for (auto& m : byKind) m.clear();
  nameTexts_.clear();
  gradeTexts_.clear();
  unreadable_ = 0;
  pending_.reset();
  pendingSettled_ = false;
  evidence_ = {};
  pieces_.clear();
  textStarts_.clear();
  textSize_ = 0;
  head_.clear();
  tail_.clear();
  utf16_ = 0;
  encodings_ = 0;
  pendingKey_.clear();
  consumed_ = 0;
  lines_ = 0;
  size_ = -1;
  modified_ns_ = -1;
  changed_ns_ = -1;
  ++generation_;
}

DiarySource::Change DiarySource::Fail(int code, bool hadAny) {
  const bool missing = code == ENOENT || code == ENOTDIR;
  return Fail(missing ? State::Missing : State::Failed, missing ? QString() : SystemErrorText(code), hadAny);
}

DiarySource::Change DiarySource::Fail(State state, QString why, bool hadAny) {
  state_ = state;
  error_ = std::move(why);
  identity_.reset();
  Clear();
  return hadAny ? Change::Reset : Change::None;
}

bool DiarySource::HeadAndTailAsRead(const ReadOnlyFile& file) const {
  auto same = [&](std::int64_t from, const std::string& held) {
    std::string now(held.size(), '\0');
    return file.ReadAt(from, now.data(), now.size()) == std::int64_t(now.size()) && now == held;
  };
  return same(0, head_) && same(consumed_ - std::int64_t(tail_.size()), tail_);
}

void DiarySource::KeepEnds(const ReadOnlyFile& file) {
  auto read = [&](std::int64_t from, std::int64_t to, std::string& out) {
    out.assign(std::size_t(std::max<std::int64_t>(to - from, 0)), '\0');
    out.resize(std::size_t(std::max<std::int64_t>(file.ReadAt(from, out.data(), out.size()), 0)));
  };
  read(0, std::min(kCheckBytes, consumed_), head_);
  read(std::max<std::int64_t>(0, consumed_ - kCheckBytes), consumed_, tail_);
}

DiarySource::Change DiarySource::Refresh() {
  const bool hadAny = !rows_.empty() || pending_.has_value();
  // What cannot be held (memory the system will not give) fails this file
  // alone, and frees what it had.
  try {
    ReadOnlyFile file;
    if (const int code = file.Open(native_); code != 0) {
      // A socket cannot be opened at all (ENXIO): it is no file either.
      FileInfo info;
      if (code == ENXIO && InfoOfPath(native_, info) == 0 && info.Type == FileInfo::Kind::Other)
        return Fail(State::Failed, QStringLiteral("это не обычный файл"), hadAny);
      return Fail(code, hadAny);
    }
    FileInfo info;
    if (const int code = file.Info(info); code != 0) return Fail(code, hadAny);
    return Look(file, info, hadAny);
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, hadAny);
  } catch (const TooManyRows&) {
    return Fail(State::Failed,
                QStringLiteral("в нём слишком много строк для файла такого размера, это не дневник"), hadAny);
  }
}

DiarySource::Change DiarySource::Look(const ReadOnlyFile& file, const FileInfo& info, bool hadAny) {
  // A FIFO or a device is never read: it may never end, or never answer.
  if (info.Type != FileInfo::Kind::Regular)
    return Fail(State::Failed,
                info.Type == FileInfo::Kind::Directory ? SystemErrorText(EISDIR) : QStringLiteral("это не обычный файл"),
                hadAny);
  if (info.Size > kMaxFileBytes)
    return Fail(State::Failed,
                QStringLiteral("файл слишком велик (%1 МБ), читаются файлы до %2 МБ")
                    .arg(info.Size >> 20)
                    .arg(kMaxFileBytes >> 20),
                hadAny);
  const FileIdentity id = IdentityFrom(info);
  if (state_ == State::Read && identity_ == id && info.Size == size_ && info.ModifiedNs == modified_ns_ &&
      info.ChangedNs == changed_ns_)
    return Change::None;
  // Another file at the path, a cut-back, or a rewrite in place: read it
  // whole again.
  const bool reset = identity_ != id || info.Size < consumed_ || !HeadAndTailAsRead(file);
  if (reset) Clear();
  identity_ = id;
  return ReadFrom(file, info, reset, hadAny);
}

DiarySource::Change DiarySource::ReadFrom(const ReadOnlyFile& file, const FileInfo& info, bool reset, bool hadAny) {
  // The text ends where the end mark says, in the file's last bytes.
  std::string tail(std::size_t(std::min<std::int64_t>(info.Size, kEndMarkWindow)), '\0');
  const std::int64_t tailRead = file.ReadAt(info.Size - std::int64_t(tail.size()), tail.data(), tail.size());
  if (tailRead < 0) return Fail(int(-tailRead), hadAny);
  tail.resize(std::size_t(tailRead));
  const std::int64_t cut = std::min<std::int64_t>(EndMarkCut(tail, info.Size), info.Size);
  if (cut < consumed_) {
    // A mark in what was read already, now near the end: read it all anew.
    Clear();
    return Refresh() == Change::None && !hadAny ? Change::None : Change::Reset;
  }
  if (consumed_ == 0) {
    // Saved as "Unicode" by an editor: UTF-16 with its byte-order mark.
    char bom[2] = {};
    if (file.ReadAt(0, bom, 2) == 2) {
      if (bom[0] == '\xFF' && bom[1] == '\xFE') utf16_ = Utf16Le;
      if (bom[0] == '\xFE' && bom[1] == '\xFF') utf16_ = Utf16Be;
    }
  }
  std::vector<Part> parts;
  const int code = utf16_ ? ReadUtf16Parts(file, cut, parts) : ReadParts(file, cut, parts);
  if (code != 0) return Fail(code, hadAny);
  state_ = State::Read;
  error_.clear();
  // Shorter than it was while it was read: the next refresh looks again.
  const bool whole = parts.back().To == cut;
  size_ = whole ? info.Size : -1;
  modified_ns_ = info.ModifiedNs;
  changed_ns_ = info.ChangedNs;
  const std::size_t countBefore = rows_.size();
  const quiz::DateEvidence before = evidence_;
  rowBudget_ = (info.Size + kRowAllowance) / kRowCost;
  // Room for the rows of all the parts at once (and what is appended later),
  // so that no part copies the rows before it (one part makes its own).
  std::vector<std::size_t> counts(parts.size() > 2 ? parts.size() - 1 : 0);
  std::atomic<std::size_t> next{0};
  ParallelFor(std::min(counts.size(), kMaxThreads), [&](std::size_t) {
    for (std::size_t k; (k = next++) < counts.size();)
      counts[k] = parts[k].What == Part::Long ? 1 : RowsIn(parts[k].Text);
  });
  std::size_t total = rows_.size();
  for (std::size_t c : counts) total += c;
  if (std::int64_t(total) > rowBudget_) throw TooManyRows{};
  if (!counts.empty() && total > rows_.capacity()) rows_.reserve(std::max(total + total / 16 + 64, rows_.capacity() * 2));
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) TakePart(std::move(parts[k]));
  KeepEnds(file);
  return TakePending(parts.back(), countBefore, before, reset, hadAny);
}

int DiarySource::ReadParts(const ReadOnlyFile& file, std::int64_t end, std::vector<Part>& parts) {
  std::int64_t at = consumed_;  // where raw starts in the file, a line start
  std::string raw;
  // Room for a part at once, so that it is never copied as it grows: the
  // rest of the file where it is a part or less (raw never grows past it,
  // and the part keeps no room it does not use: thousands of small files
  // are open at once), else a part and the step read past it.
  auto room = [&] {
    const std::int64_t left = end - at;
    raw.reserve(left <= std::int64_t(kReadBlock) ? std::size_t(std::max<std::int64_t>(left, 0)) : kReadBlock + kReadStep);
  };
  room();
  std::size_t checked = 0;  // raw[0, checked): whole lines of diary length, `checked` a line start
  auto asRead = [&](std::size_t upTo) {
    // raw[0, upTo), whole lines, becomes a part; the rest stays.
    Part part;
    part.From = at;
    part.To = at + std::int64_t(upTo);
    std::string rest = raw.substr(upTo);
    raw.resize(upTo);
    part.Text = std::move(raw);
    raw = std::move(rest);
    if (!part.Text.empty()) parts.push_back(std::move(part));
    at += std::int64_t(upTo);
    checked = 0;
    room();
  };
  for (;;) {
    const LongLine long_ = FindLongLine(raw, checked);
    if (long_.Start != kNone) {
      // The lines before it, then the long line: its start held, the rest
      // read a block at a time only for its fingerprint and its line end.
      asRead(long_.Start);
      Part part;
      part.What = Part::Long;
      part.From = at;
      part.Text = KeptStart(raw);
      Fingerprint print;
      std::int64_t to = -1;
      if (long_.End != kNone) {
        to = at + std::int64_t(long_.End - long_.Start + 1);
        print.Add(raw.data(), long_.End - long_.Start + 1);
        raw.erase(0, long_.End - long_.Start + 1);
      } else {
        print.Add(raw.data(), raw.size());
        std::int64_t next = at + std::int64_t(raw.size());
        raw.clear();
        const std::unique_ptr<char[]> block(new char[kReadStep]);
        while (next < end) {
          const std::int64_t n = file.ReadAt(next, block.get(), std::size_t(std::min<std::int64_t>(kReadStep, end - next)));
          if (n < 0) return int(-n);
          if (n == 0) break;
          const void* found = std::memchr(block.get(), '\n', std::size_t(n));
          const std::size_t used = found ? std::size_t(static_cast<const char*>(found) - block.get()) + 1 : std::size_t(n);
          print.Add(block.get(), used);
          next += std::int64_t(used);
          if (found) {
            to = next;
            raw.assign(block.get() + used, std::size_t(n) - used);
            break;
          }
        }
        if (to < 0) {
          // Its end not yet written: the pending line.
          part.To = next;
          part.Print = print.Value();
          part.Ended = false;
          parts.push_back(std::move(part));
          return 0;
        }
      }
      part.Print = print.Value();
      part.To = to;
      part.Encodings = EncodingOf(part.Text, quiz::IsUtf8Line(part.Text));
      parts.push_back(std::move(part));
      at = to;
      checked = 0;
      room();
      continue;
    }
    const std::size_t lastLf = raw.rfind('\n');
    checked = lastLf == kNone ? 0 : lastLf + 1;
    if (raw.size() >= kReadBlock && checked > 0) asRead(checked);
    // The next bytes of the file after raw's, a step at a time.
    const std::int64_t next = at + std::int64_t(raw.size());
    const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(kReadStep), end - next));
    if (want == 0) break;
    const std::size_t old = raw.size();
    raw.resize(old + want);
    const std::int64_t n = file.ReadAt(next, raw.data() + old, want);
    raw.resize(old + std::size_t(std::max<std::int64_t>(n, 0)));
    if (n < 0) return int(-n);
    if (n == 0) break;
  }
  const std::size_t lastLf = raw.rfind('\n');
  asRead(lastLf == kNone ? 0 : lastLf + 1);
  Part pending;
  pending.From = at;
  pending.To = at + std::int64_t(raw.size());
  pending.Text = std::move(raw);
  parts.push_back(std::move(pending));
  return 0;
}

int DiarySource::ReadUtf16Parts(const ReadOnlyFile& file, std::int64_t end, std::vector<Part>& parts) {
  // Read whole (a file saved by an editor, not grown by the drill for long):
  // each line UTF-16 when it is, or a line of single bytes (Windows-1251 or
  // UTF-8) as the drill appends it after.
  std::string raw(std::size_t(std::max<std::int64_t>(end - consumed_, 0)), '\0');
  const std::int64_t n = file.ReadAt(consumed_, raw.data(), raw.size());
  if (n < 0) return int(-n);
  raw.resize(std::size_t(n));
  const bool le = utf16_ == Utf16Le;
  std::size_t p = consumed_ == 0 ? 2 : 0, partFrom = 0;
  Part part;
  part.What = Part::Decoded;
  auto close = [&](std::size_t upTo) {
    // raw[partFrom, upTo) as read so far becomes a part.
    if (upTo > partFrom) {
      Fingerprint print;
      print.Add(raw.data() + partFrom, upTo - partFrom);
      part.From = consumed_ + std::int64_t(partFrom);
      part.To = consumed_ + std::int64_t(upTo);
      part.Print = print.Value();
      parts.push_back(std::move(part));
    }
    part = Part{};
    part.What = Part::Decoded;
    partFrom = upTo;
  };
  while (p < raw.size()) {
    const void* found = std::memchr(raw.data() + p, '\n', raw.size() - p);
    const std::size_t lf = found ? std::size_t(static_cast<const char*>(found) - raw.data()) : kNone;
    const std::string_view narrow = std::string_view(raw).substr(p, lf == kNone ? kNone : lf - p);
    const bool wide = narrow.find('\0') != kNone || (le && lf != kNone && lf + 1 < raw.size() && narrow.empty() && raw[lf + 1] == '\0');
    std::size_t lineEnd = kNone;  // after its line end
    if (wide) {
      // Its line end: the code unit 0x000A, at an even distance.
      for (std::size_t q = p; q + 1 < raw.size(); q += 2)
        if ((le ? raw[q] : raw[q + 1]) == '\n' && (le ? raw[q + 1] : raw[q]) == '\0') {
          lineEnd = q + 2;
          break;
        }
    } else if (lf != kNone) {
      lineEnd = lf + 1;
    }
    // A line the drill appended in single bytes right after the last
    // UTF-16 text, which had no line end: that text ends where the single
    // bytes begin, which hold no control byte but their CR LF (UTF-16
    // Cyrillic and ASCII hold one in every character).
    std::size_t glued = kNone;
    if (wide && lf != kNone && lf > p && raw[lf - 1] == '\r' && (lineEnd == kNone || lf + 2 < lineEnd)) {
      std::size_t q = lf - 1;
      while (q > p && ((unsigned char)raw[q - 1] >= 0x20 || raw[q - 1] == '\t')) --q;
      if ((q - p) % 2) ++q;
      if (q > p && q < lf - 1) {
        glued = q;
        lineEnd = lf + 1;
      }
    }
    const std::size_t length = (lineEnd == kNone ? raw.size() : lineEnd) - p;
    std::string text;
    if (glued != kNone) {
      AppendUtf16(text, raw.data() + p, std::min(glued - p, kMaxLineBytes + 2), le);
      // Held as UTF-8 as a whole, so that the line decodes as one.
      const std::string_view single = std::string_view(raw).substr(glued, std::min(lineEnd - glued, kMaxLineBytes + 1));
      text += QString::fromStdU16String(quiz::DecodeDiaryBytes(single)).toStdString();
    } else if (wide) {
      AppendUtf16(text, raw.data() + p, std::min(length, kMaxLineBytes + 2), le);
    } else {
      text.assign(raw, p, std::min(length, kMaxLineBytes + 1));
    }
    const unsigned encoding = glued != kNone ? utf16_ | EncodingOf(std::string_view(raw).substr(glued, lineEnd - glued), quiz::IsUtf8Line(std::string_view(raw).substr(glued, lineEnd - glued - 2)))
                              : wide ? utf16_ : EncodingOf(text, quiz::IsUtf8Line(text));
    if (length > kMaxLineBytes || lineEnd == kNone) {
      // A long line, or the pending one: a part of its own.
      close(p);
      Fingerprint print;
      print.Add(raw.data() + p, length);
      Part own;
      own.What = length > kMaxLineBytes ? Part::Long : Part::Decoded;
      own.From = consumed_ + std::int64_t(p);
      own.To = own.From + std::int64_t(length);
      own.Text = own.What == Part::Long ? KeptStart(text) : std::move(text);
      own.Print = print.Value();
      own.Ended = lineEnd != kNone;
      own.Encodings = encoding;
      parts.push_back(std::move(own));
      p += length;
      partFrom = p;
      if (lineEnd == kNone) return 0;
      continue;
    }
    part.Text += text;
    part.Encodings |= encoding;
    p = lineEnd;
  }
  close(p);
  Part pending;
  pending.From = pending.To = consumed_ + std::int64_t(raw.size());
  parts.push_back(std::move(pending));
  return 0;
}

void DiarySource::TakePart(Part part) {
  Piece piece{part.From, part.To, nullptr, part.What == Part::AsRead, part.Print};
  const std::int64_t offset = textSize_;
  if (part.What == Part::Long) part.Text = KeptStart(part.Text);
  piece.Text = std::make_shared<const std::string>(std::move(part.Text));
  // The rows point into the text: it goes in first and never moves.
  textStarts_.push_back(offset);
  pieces_.push_back(piece);
  textSize_ += std::int64_t(piece.Text->size());
  encodings_ |= part.Encodings;
  if (part.What == Part::Long) {
    // One unreadable row, whatever its start looks like.
    SourceRow row;
    row.Offset = offset;
    row.Line = ++lines_;
    row.Length = std::uint32_t(piece.Text->size());
    row.Flags = SourceRow::Long | (quiz::IsUtf8Line(*piece.Text) ? SourceRow::Utf8 : 0);
    if (std::int64_t(rows_.size()) >= rowBudget_) throw TooManyRows{};
    rows_.push_back(row);
    ++unreadable_;
  } else {
    TakeLines(*piece.Text, offset, part.What == Part::Decoded);
  }
  consumed_ = part.To;
}

DiarySource::Change DiarySource::TakePending(const Part& part, std::size_t countBefore,
                                             const quiz::DateEvidence& before, bool reset, bool hadAny) {
  std::optional<quiz::DiaryEntry> pending;
  std::string key = part.Text;
  if (part.What != Part::AsRead) key += '\0' + std::to_string(part.Print) + '/' + std::to_string(part.To - part.From);
  if (part.What == Part::Long) {
    quiz::DiaryEntry e;
    e.Line = lines_ + 1;
    e.Text = quiz::DecodeDiaryBytes(KeptStart(part.Text));
    pending = std::move(e);
  } else if (!part.Text.empty()) {
    quiz::ReadOptions options;
    options.FirstLine = lines_ + 1;
    options.AtFileStart = consumed_ == 0;
    options.Locale = locale_;
    pending = std::move(quiz::ReadDiary(part.Text, options).Pending);
    if (pending) quiz::ResolveWhen(*pending, evidence_, locale_);
  }
  if (pending) encodings_ |= part.Encodings | (part.What == Part::AsRead ? EncodingOf(part.Text, quiz::IsUtf8Line(part.Text)) : 0);
  const bool pendingChanged = key != pendingKey_;
  pendingKey_ = std::move(key);
  pending_ = std::move(pending);
  if (pendingChanged) pendingSettled_ = false;

  // New lines that tell the dates' order otherwise than before change how
  // the earlier ones read.
  const bool reordered = !(before == evidence_);
  if (reordered)
    for (std::size_t i = 0; i < countBefore; ++i) Resolve(rows_[i]);
  if (reset) return hadAny || !rows_.empty() || pending_ ? Change::Reset : Change::None;
  if (reordered && countBefore > 0) return Change::Reset;
  if (rows_.size() != countBefore || pendingChanged) return Change::Appended;
  return Change::None;
}

std::uint32_t DiarySource::Intern(std::string_view bytes, bool utf8, std::vector<QString>& texts) {
  auto& map = interned_[&texts == &gradeTexts_][utf8];
  const auto [it, added] = map.try_emplace(bytes, std::uint32_t(texts.size()));
  if (added) texts.push_back(QString::fromStdU16String(utf8 ? quiz::DecodeDiaryBytes(bytes) : quiz::DecodeCp1251(bytes)));
  return it->second;
}

void DiarySource::Resolve(SourceRow& row) const {
  if (!row.Is(SourceRow::Readable)) return;
  quiz::WrittenDate d;
  d.A = row.DateA, d.B = row.DateB, d.C = row.DateC;
  d.Separator = char16_t(row.DateSeparator);
  d.YearFirst = row.Is(SourceRow::YearFirst);
  d.Valid = row.Is(SourceRow::DateValid);
  row.When = quiz::WhenOf(d, row.Seconds, evidence_, locale_).value_or(SourceRow::kNoWhen);
}

void DiarySource::TakeLines(std::string_view whole, std::int64_t offset, bool decoded) {
  const std::size_t from = 0;
  // A large file is read in stretches of whole lines, each on a thread.
  const std::size_t parts =
      whole.size() < kParallelBytes ? 1 : PartsFor(whole.size(), kParallelBytes / 2);
  std::vector<std::size_t> bounds{from};
  for (std::size_t k = 1; k < parts; ++k) {
    const std::size_t lf = whole.find('\n', std::max(bounds.back(), whole.size() * k / parts));
    if (lf == std::string_view::npos || lf + 1 >= whole.size()) break;
    bounds.push_back(lf + 1);
  }
  bounds.push_back(whole.size());
  // Each stretch's rows go straight into their place in rows_: counted
  // first, so that no row is held twice.
  const std::size_t n = bounds.size() - 1;
  std::vector<std::size_t> counts(n);
  ParallelFor(n, [&](std::size_t k) { counts[k] = RowsIn(whole.substr(bounds[k], bounds[k + 1] - bounds[k])); });
  const std::size_t first = rows_.size();
  std::vector<std::size_t> starts{first};
  for (std::size_t k = 0; k < n; ++k) starts.push_back(starts.back() + counts[k]);
  // With room for what is appended later, and grown by doubling after: an
  // appended line must not copy every row.
  const std::size_t total = starts.back();
  if (std::int64_t(total) > rowBudget_) throw TooManyRows{};
  if (total > rows_.capacity()) rows_.reserve(std::max(total + total / 16 + 64, rows_.capacity() * 2));
  rows_.resize(total);
  std::vector<Stretch> stretches(n);
  ParallelFor(n, [&](std::size_t k) {
    ReadStretch(whole.substr(bounds[k], bounds[k + 1] - bounds[k]), offset + std::int64_t(bounds[k]),
                rows_.data() + starts[k], rows_.data() + starts[k + 1], stretches[k]);
  });
  for (std::size_t k = 0; k < n; ++k) {
    MergeStretch(stretches[k], starts[k], starts[k + 1]);
    // Lines read from UTF-16 are UTF-8 only as held.
    if (!decoded) encodings_ |= stretches[k].Encodings;
  }
  const std::size_t resolving = PartsFor(rows_.size() - first, 25000);
  ParallelFor(resolving, [&](std::size_t k) {
    const std::size_t count = rows_.size() - first;
    for (std::size_t i = first + count * k / resolving; i < first + count * (k + 1) / resolving; ++i) Resolve(rows_[i]);
  });
}

void DiarySource::MergeStretch(const Stretch& st, std::size_t from, std::size_t to) {
  // The stretch's own ids of names and grades become the file's.
  std::vector<std::uint32_t> names, grades;
  names.reserve(st.Names.size());
  for (const auto& [bytes, utf8] : st.Names) names.push_back(Intern(bytes, utf8, nameTexts_));
  for (const auto& [bytes, utf8] : st.Grades) grades.push_back(Intern(bytes, utf8, gradeTexts_));
  for (std::size_t i = from; i < to; ++i) {
    SourceRow& row = rows_[i];
    row.Line += lines_;
    if (row.Is(SourceRow::Readable)) {
      row.Name = names[row.Name];
      row.Grade = grades[row.Grade];
    }
  }
  lines_ += st.Lines;
  unreadable_ += st.Unreadable;
  evidence_.Merge(st.Evidence);
}

std::string_view DiarySource::LineBytes(int i) const {
  const SourceRow& row = rows_[std::size_t(i)];
  const std::size_t k = std::size_t(std::upper_bound(textStarts_.begin(), textStarts_.end(), row.Offset) - textStarts_.begin() - 1);
  return std::string_view(*pieces_[k].Text).substr(std::size_t(row.Offset - textStarts_[k]), row.Length);
}

quiz::DiaryEntry DiarySource::Entry(int i) const {
  const SourceRow& row = rows_[std::size_t(i)];
  quiz::DiaryEntry e;
  if (row.Is(SourceRow::Long)) e.Text = quiz::DecodeDiaryBytes(LineBytes(i));
  else e = quiz::ParseDiaryLine(quiz::DecodeDiaryBytes(LineBytes(i)));
  e.Line = row.Line;
  e.When = row.WhenRead();
  return e;
}

QString DiarySource::ScoreDigits(int i) const {
  const std::optional<quiz::DiaryByteFields> f = quiz::SplitDiaryBytes(LineBytes(i), rows_[std::size_t(i)].Is(SourceRow::Utf8));
  return f ? QString::fromLatin1(f->ScoreDigits.data(), qsizetype(f->ScoreDigits.size())) : QString();
}

std::vector<quiz::DiaryEntry> DiarySource::Entries() const {
  std::vector<quiz::DiaryEntry> all;
  all.reserve(rows_.size());
  for (int i = 0; i < RowCount(); ++i) all.push_back(Entry(i));
  return all;
}

bool DiarySource::Settle() {
  if (pendingSettled_ || !pending_ || !pending_->Readable) return false;
  pendingSettled_ = true;
  return true;
}

DiarySource::Held DiarySource::Snapshot() const {
  return Held{native_, identity_.value_or(FileIdentity{}), generation_, pieces_};
}

bool DiarySource::StillHolds(const Held& held) {
  ReadOnlyFile file;
  FileInfo info;
  if (file.Open(held.Native) != 0 || file.Info(info) != 0 || IdentityFrom(info) != held.Identity) return false;
  std::string block;
  for (const Piece& piece : held.Pieces) {
    Fingerprint print;
    for (std::int64_t at = piece.From; at < piece.To; at += std::int64_t(kCompareBlock)) {
      const std::size_t n = std::size_t(std::min<std::int64_t>(std::int64_t(kCompareBlock), piece.To - at));
      block.resize(n);
      if (file.ReadAt(at, block.data(), n) != std::int64_t(n)) return false;
      if (!piece.AsRead) print.Add(block.data(), n);
      else if (std::memcmp(block.data(), piece.Text->data() + (at - piece.From), n) != 0) return false;
    }
    if (!piece.AsRead && print.Value() != piece.Print) return false;
  }
  return true;
}

void DiarySource::Invalidate(std::uint64_t generation) {
  if (generation != generation_) return;
  Clear();
  identity_.reset();
}

QString DiarySource::EncodingNote() const {
  if ((encodings_ & ~unsigned(Cp1251)) == 0) return {};
  QStringList names;
  if (encodings_ & Utf16Le) names << QStringLiteral("UTF-16 LE");
  if (encodings_ & Utf16Be) names << QStringLiteral("UTF-16 BE");
  if (encodings_ & Utf8) names << QStringLiteral("UTF-8");
  if (encodings_ & Cp1251) names << QStringLiteral("Windows-1251");
  return names.join(QStringLiteral(", "));
}

namespace {
// Each step is a one-to-one map of a lane for a given word, so that two runs
// of bytes that differ in one word never meet.
inline std::uint64_t Step(std::uint64_t lane, std::uint64_t word) {
  lane = (lane ^ word) * 0xFF51AFD7ED558CCDull;
  return lane ^ (lane >> 29);
}
}  // namespace

void Fingerprint::Add(const char* bytes, std::size_t n) {
  std::size_t i = 0;
  auto one = [&] {
    word_ |= std::uint64_t((unsigned char)bytes[i++]) << (8 * (count_ % 8));
    if (++count_ % 8 == 0) {
      std::uint64_t& lane = lanes_[(count_ / 8 - 1) % kLanes];
      lane = Step(lane, word_);
      word_ = 0;
    }
  };
  // Up to the next whole round of the lanes, then a round at a time (the
  // lanes apart, so that they run side by side), then what is left.
  while (i < n && count_ % (8 * kLanes) != 0) one();
  for (; i + 8 * kLanes <= n; i += 8 * kLanes, count_ += 8 * kLanes) {
    std::uint64_t w[kLanes];
    std::memcpy(w, bytes + i, sizeof w);
    for (std::size_t k = 0; k < kLanes; ++k) {
      if constexpr (std::endian::native == std::endian::big) w[k] = __builtin_bswap64(w[k]);
      lanes_[k] = Step(lanes_[k], w[k]);
    }
  }
  while (i < n) one();
}

std::uint64_t Fingerprint::Value() const {
  std::uint64_t h = Step(0x9E3779B97F4A7C15ull, count_);
  h = Step(h, word_);
  for (std::uint64_t lane : lanes_) h = Step(h, lane);
  return h;
}

}  // namespace viewer
