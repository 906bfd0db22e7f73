// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_source.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace viewer {
namespace {

constexpr char kCtrlZ = '\x1A';

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

std::int64_t ModifiedNs(const struct stat& st) {
#ifdef __APPLE__
  return std::int64_t(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
  return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

DiarySource::DiarySource(QString path) : path_(std::move(path)) {}

void DiarySource::Clear() {
  entries_.clear();
  pending_.reset();
  consumed_ = 0;
  size_ = -1;
  modified_ns_ = -1;
}

DiarySource::Change DiarySource::Refresh() {
  const QByteArray name = QFile::encodeName(path_);
  const bool hadAny = !entries_.empty() || pending_.has_value();
  struct stat st {};
  if (::stat(name.constData(), &st) != 0) {
    const int code = errno;
    state_ = code == ENOENT || code == ENOTDIR ? State::Missing : State::Failed;
    error_ = state_ == State::Missing ? QString() : SystemError(code);
    Clear();
    return hadAny ? Change::Reset : Change::None;
  }
  if (S_ISDIR(st.st_mode)) {
    state_ = State::Failed;
    error_ = QStringLiteral("это папка, а не файл");
    Clear();
    return hadAny ? Change::Reset : Change::None;
  }
  const FileIdentity id{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  const std::int64_t size = st.st_size;
  const std::int64_t modified = ModifiedNs(st);
  if (state_ == State::Read && identity_ == id && size == size_ && modified == modified_ns_) return Change::None;

  // Another file at the path, a cut-back, or a rewrite in place of the same
  // length: read it whole again.
  bool reset = identity_ != id || size < consumed_ || (size == size_ && modified != modified_ns_);
  if (reset) Clear();
  identity_ = id;

  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    state_ = State::Failed;
    error_ = SystemError(code);
    Clear();
    return hadAny ? Change::Reset : Change::None;
  }
  // Everything from the end of the last whole line to the end of the file as
  // it is now (it may have grown since the stat).
  std::string bytes;
  bytes.resize(std::size_t(size > consumed_ ? size - consumed_ : 0) + 4096);
  std::size_t have = 0;
  int readError = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::pread(fd, bytes.data() + have, bytes.size() - have, off_t(consumed_ + std::int64_t(have)));
    if (n < 0) {
      if (errno == EINTR) continue;
      readError = errno;
      break;
    }
    if (n == 0) break;
    have += std::size_t(n);
  }
  ::close(fd);
  if (readError != 0) {
    state_ = State::Failed;
    error_ = SystemError(readError);
    Clear();
    return hadAny ? Change::Reset : Change::None;
  }
  bytes.resize(have);
  state_ = State::Read;
  error_.clear();
  size_ = consumed_ + std::int64_t(have);
  if (size_ != size) {
    // Grown while it was read: the next refresh looks again.
    modified_ns_ = -1;
  } else {
    modified_ns_ = modified;
  }

  std::string_view text(bytes);
  if (const std::size_t z = text.find(kCtrlZ); z != std::string_view::npos) text = text.substr(0, z);
  const std::size_t lastBreak = text.rfind('\n');
  const std::size_t whole = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
  const std::size_t countBefore = entries_.size();
  quiz::DiaryFile read = quiz::ReadDiary(text.substr(0, whole));
  if (entries_.empty()) {
    entries_ = std::move(read.Entries);
  } else {
    entries_.reserve(entries_.size() + read.Entries.size());
    for (quiz::DiaryEntry& e : read.Entries) {
      e.Line += int(countBefore);
      entries_.push_back(std::move(e));
    }
  }
  consumed_ += std::int64_t(whole);

  std::optional<quiz::DiaryEntry> pending;
  if (whole < text.size()) {
    std::string_view tail = text.substr(whole);
    if (tail.back() == '\r') tail.remove_suffix(1);
    pending = quiz::ParseDiaryLine(quiz::DecodeDiaryBytes(tail));
    pending->Line = int(entries_.size()) + 1;
  }
  const bool pendingChanged = pending.has_value() != pending_.has_value() || (pending && pending->Text != pending_->Text);
  pending_ = std::move(pending);

  if (reset) return hadAny || !entries_.empty() || pending_ ? Change::Reset : Change::None;
  if (entries_.size() != countBefore || pendingChanged) return Change::Appended;
  return Change::None;
}

}  // namespace viewer
