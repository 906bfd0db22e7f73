// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_source.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "sys/sysutils.h"
#include "sys/textfile.h"

namespace viewer {
namespace {

// What is compared with what was read on every change: the start of the file
// and the bytes just before the point read to.
constexpr std::int64_t kCheckBytes = 4096;
constexpr std::size_t kCompareBlock = 1 << 20;

FileIdentity IdentityFrom(const FileInfo& info) { return FileIdentity{info.Device, info.Node}; }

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
  entries_.clear();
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
  state_ = code == ENOENT || code == ENOTDIR ? State::Missing : State::Failed;
  error_ = state_ == State::Missing ? QString() : SystemErrorText(code);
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
  const bool hadAny = !entries_.empty() || pending_.has_value();
  ReadOnlyFile file;
  if (const int code = file.Open(native_); code != 0) return Fail(code, hadAny);
  FileInfo info;
  if (const int code = file.Info(info); code != 0) return Fail(code, hadAny);
  if (info.Type != FileInfo::Kind::Regular) {
    Fail(0, hadAny);
    state_ = State::Failed;
    error_ = info.Type == FileInfo::Kind::Directory ? QStringLiteral("это папка, а не файл")
                                                    : QStringLiteral("это не обычный файл");
    return hadAny ? Change::Reset : Change::None;
  }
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
  return TakeText(std::move(bytes), cut, reset, hadAny);
}

DiarySource::Change DiarySource::TakeText(std::string bytes, std::int64_t, bool reset, bool hadAny) {
  const std::size_t lastBreak = bytes.rfind('\n');
  const std::size_t whole = lastBreak == std::string::npos ? 0 : lastBreak + 1;
  const std::size_t countBefore = entries_.size();
  const quiz::DateEvidence before = evidence_;
  TakeLines(std::string_view(bytes).substr(0, whole));

  std::optional<quiz::DiaryEntry> pending;
  std::string pendingBytes = bytes.substr(whole);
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
  bytes.resize(whole);
  if (!bytes.empty()) chunks_.push_back(std::make_shared<const std::string>(std::move(bytes)));

  // New lines that tell the dates' order otherwise than before change how
  // the earlier ones read.
  const bool reordered = !(before == evidence_);
  if (reordered)
    for (quiz::DiaryEntry& e : entries_) quiz::ResolveWhen(e, evidence_, locale_);
  if (reset) return hadAny || !entries_.empty() || pending_ ? Change::Reset : Change::None;
  if (reordered && countBefore > 0) return Change::Reset;
  if (entries_.size() != countBefore || pendingChanged) return Change::Appended;
  return Change::None;
}

void DiarySource::TakeLines(std::string_view whole) {
  if (whole.empty()) return;
  quiz::ReadOptions options;
  options.FirstLine = lines_ + 1;
  options.AtFileStart = consumed_ == 0;
  options.Locale = locale_;
  quiz::DiaryFile read = quiz::ReadDiary(whole, options);
  for (const quiz::DiaryEntry& e : read.Entries) evidence_.Add(e);
  const std::size_t first = entries_.size();
  if (entries_.empty()) {
    entries_ = std::move(read.Entries);
  } else {
    entries_.reserve(entries_.size() + read.Entries.size());
    std::move(read.Entries.begin(), read.Entries.end(), std::back_inserter(entries_));
  }
  for (std::size_t i = first; i < entries_.size(); ++i) quiz::ResolveWhen(entries_[i], evidence_, locale_);
  lines_ += read.Lines;
  consumed_ += std::int64_t(whole.size());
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
