// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_source.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "quiz/cp1251.h"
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

FileIdentity IdentityFrom(const FileInfo& info) { return FileIdentity{info.Device, info.Node}; }

// How many rows a stretch of whole lines makes: its lines that are not empty.
std::size_t RowsIn(std::string_view text) {
  std::size_t rows = 0, from = 0;
  while (from < text.size()) {
    const std::size_t lf = text.find('\n', from);
    const std::size_t length = lf - from;
    rows += length > 1 || (length == 1 && text[from] != '\r');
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
    std::string_view raw = text.substr(from, lf - from);
    const std::size_t at = from;
    from = lf + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // An empty line is no row (RowsIn counts the same); it keeps its number.
    if (raw.empty()) continue;
    if (into == end) break;
    const quiz::LineFacts f = quiz::ReadLineFacts(raw);
    SourceRow& row = *into++;
    row = SourceRow{};
    row.Offset = offset + std::int64_t(at);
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
    } else {
      row.Flags = f.Utf8 ? SourceRow::Utf8 : 0;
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
  chunkStarts_.clear();
  for (auto& byKind : interned_)
    for (auto& m : byKind) m.clear();
  nameTexts_.clear();
  gradeTexts_.clear();
  unreadable_ = 0;
  pending_.reset();
  pendingSettled_ = false;
  evidence_ = {};
  chunks_.clear();
  pendingBytes_.clear();
  consumed_ = 0;
  lines_ = 0;
  size_ = -1;
  modified_ns_ = -1;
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

std::string DiarySource::HeldBytes(std::int64_t from, std::int64_t to) const {
  std::string out;
  std::int64_t at = 0;
  for (const auto& chunk : chunks_) {
    const std::int64_t end = at + std::int64_t(chunk->size());
    if (end > from && at < to) {
      const std::int64_t a = std::max(from, at), b = std::min(to, end);
      out.append(*chunk, std::size_t(a - at), std::size_t(b - a));
    }
    at = end;
  }
  return out;
}

bool DiarySource::HeadAndTailAsRead(const ReadOnlyFile& file) const {
  auto same = [&](std::int64_t from, std::int64_t to) {
    if (from >= to) return true;
    std::string now(std::size_t(to - from), '\0');
    return file.ReadAt(from, now.data(), now.size()) == to - from && now == HeldBytes(from, to);
  };
  const std::int64_t head = std::min(kCheckBytes, consumed_);
  return same(0, head) && same(std::max(head, consumed_ - kCheckBytes), consumed_);
}

DiarySource::Change DiarySource::Refresh() {
  const bool hadAny = !rows_.empty() || pending_.has_value();
  ReadOnlyFile file;
  if (const int code = file.Open(native_); code != 0) return Fail(code, hadAny);
  FileInfo info;
  if (const int code = file.Info(info); code != 0) return Fail(code, hadAny);
  // A FIFO or a device is never read: it may never end, or never answer.
  if (info.Type != FileInfo::Kind::Regular)
    return Fail(State::Failed,
                info.Type == FileInfo::Kind::Directory ? SystemErrorText(EISDIR) : QStringLiteral("это не обычный файл"),
                hadAny);
  const FileIdentity id = IdentityFrom(info);
  if (state_ == State::Read && identity_ == id && info.Size == size_ && info.ModifiedNs == modified_ns_)
    return Change::None;
  // Another file at the path, a cut-back, or a rewrite in place: read it
  // whole again.
  const bool reset = identity_ != id || info.Size < consumed_ || !HeadAndTailAsRead(file);
  if (reset) Clear();
  identity_ = id;
  return ReadFrom(file, info, reset, hadAny);
}

DiarySource::Change DiarySource::ReadFrom(const ReadOnlyFile& file, const FileInfo& info, bool reset, bool hadAny) {
  // Everything from the end of the last whole line to the end of the file as
  // it is now (it may have grown since it was looked at).
  std::string bytes(std::size_t(std::max<std::int64_t>(info.Size - consumed_, 0)) + 4096, '\0');
  std::size_t have = 0;
  for (;;) {
    const std::int64_t n = file.ReadAt(consumed_ + std::int64_t(have), bytes.data() + have, bytes.size() - have);
    if (n < 0) return Fail(int(-n), hadAny);
    have += std::size_t(n);
    if (have < bytes.size()) break;
    bytes.resize(bytes.size() * 2);
  }
  bytes.resize(have);
  const std::int64_t total = consumed_ + std::int64_t(have);
  // The end mark is looked for in the file's last bytes, some of which may
  // have been read before.
  std::string tail = HeldBytes(std::max<std::int64_t>(0, total - kEndMarkWindow), consumed_);
  tail.append(bytes, std::size_t(std::max<std::int64_t>(0, total - kEndMarkWindow - consumed_)));
  const std::int64_t cut = EndMarkCut(tail, total);
  if (cut < consumed_) {
    // A mark in what was read already, now near the end: read it all anew.
    Clear();
    return Refresh() == Change::None && !hadAny ? Change::None : Change::Reset;
  }
  state_ = State::Read;
  error_.clear();
  size_ = total;
  // Grown while it was read: the next refresh looks again.
  modified_ns_ = total == info.Size ? info.ModifiedNs : -1;
  bytes.resize(std::size_t(cut - consumed_));
  return TakeText(std::move(bytes), reset, hadAny);
}

DiarySource::Change DiarySource::TakeText(std::string bytes, bool reset, bool hadAny) {
  const std::size_t lastBreak = bytes.rfind('\n');
  const std::size_t whole = lastBreak == std::string::npos ? 0 : lastBreak + 1;
  const std::size_t countBefore = rows_.size();
  const quiz::DateEvidence before = evidence_;
  std::string pendingBytes = bytes.substr(whole);
  bytes.resize(whole);
  if (!bytes.empty()) {
    // The rows point into the chunk: it goes in first and never moves.
    chunkStarts_.push_back(consumed_);
    chunks_.push_back(std::make_shared<const std::string>(std::move(bytes)));
    TakeLines(*chunks_.back(), chunkStarts_.back());
  }

  std::optional<quiz::DiaryEntry> pending;
  if (!pendingBytes.empty()) {
    quiz::ReadOptions options;
    options.FirstLine = lines_ + 1;
    options.AtFileStart = consumed_ == 0;
    options.Locale = locale_;
    pending = std::move(quiz::ReadDiary(pendingBytes, options).Pending);
    if (pending) quiz::ResolveWhen(*pending, evidence_, locale_);
  }
  const bool pendingChanged = pendingBytes != pendingBytes_;
  pendingBytes_ = std::move(pendingBytes);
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

void DiarySource::TakeLines(std::string_view whole, std::int64_t offset) {
  std::size_t from = 0;
  // A byte-order mark before line 1 belongs to no field.
  if (offset == 0 && whole.substr(0, 3) == "\xEF\xBB\xBF") from = 3;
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
  if (total > rows_.capacity()) rows_.reserve(std::max(total + total / 16 + 64, rows_.capacity() * 2));
  rows_.resize(total);
  std::vector<Stretch> stretches(n);
  ParallelFor(n, [&](std::size_t k) {
    ReadStretch(whole.substr(bounds[k], bounds[k + 1] - bounds[k]), offset + std::int64_t(bounds[k]),
                rows_.data() + starts[k], rows_.data() + starts[k + 1], stretches[k]);
  });
  for (std::size_t k = 0; k < n; ++k) MergeStretch(stretches[k], starts[k], starts[k + 1]);
  const std::size_t resolving = PartsFor(rows_.size() - first, 25000);
  ParallelFor(resolving, [&](std::size_t k) {
    const std::size_t count = rows_.size() - first;
    for (std::size_t i = first + count * k / resolving; i < first + count * (k + 1) / resolving; ++i) Resolve(rows_[i]);
  });
  consumed_ = offset + std::int64_t(whole.size());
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
  const std::size_t chunk = std::size_t(std::upper_bound(chunkStarts_.begin(), chunkStarts_.end(), row.Offset) - chunkStarts_.begin() - 1);
  return std::string_view(*chunks_[chunk]).substr(std::size_t(row.Offset - chunkStarts_[chunk]), row.Length);
}

quiz::DiaryEntry DiarySource::Entry(int i) const {
  const SourceRow& row = rows_[std::size_t(i)];
  quiz::DiaryEntry e = quiz::ParseDiaryLine(quiz::DecodeDiaryBytes(LineBytes(i)));
  e.Line = row.Line;
  e.When = row.WhenRead();
  return e;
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
  return Held{native_, identity_.value_or(FileIdentity{}), generation_, chunks_};
}

bool DiarySource::StillHolds(const Held& held) {
  ReadOnlyFile file;
  FileInfo info;
  if (file.Open(held.Native) != 0 || file.Info(info) != 0 || IdentityFrom(info) != held.Identity) return false;
  std::string block;
  std::int64_t at = 0;
  for (const auto& chunk : held.Chunks) {
    for (std::size_t from = 0; from < chunk->size(); from += kCompareBlock) {
      const std::size_t n = std::min(kCompareBlock, chunk->size() - from);
      block.resize(n);
      if (file.ReadAt(at + std::int64_t(from), block.data(), n) != std::int64_t(n)) return false;
      if (std::memcmp(block.data(), chunk->data() + from, n) != 0) return false;
    }
    at += std::int64_t(chunk->size());
  }
  return true;
}

void DiarySource::Invalidate(std::uint64_t generation) {
  if (generation != generation_) return;
  Clear();
  identity_.reset();
}

}  // namespace viewer
