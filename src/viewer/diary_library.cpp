// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace viewer {
namespace {

// A path made absolute and cleaned of "." and "..", by its bytes.
std::string AbsoluteNative(std::string path) {
#if defined(_WIN32)
  return NativePath(QDir::cleanPath(QFileInfo(DisplayPath(path)).absoluteFilePath()));
#else
  if (path.empty() || path.front() != '/') path = NativePath(QDir::currentPath()) + "/" + path;
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    const std::string part = path.substr(from, slash - from);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    from = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
#endif
}

}  // namespace

DiaryLibrary::DiaryLibrary(QObject* parent, int pollMs, bool watchEvents, int quietMs)
    : QObject(parent), watchEvents_(watchEvents), quietMs_(quietMs) {
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
    // The event may be all there is of an edit of the same size that keeps
    // the file's times.
    for (int i = 0; i < Count(); ++i)
      if (sources_[std::size_t(i)]->Path() == path) quiet_[std::size_t(i)]->start();
    RefreshAll();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { RefreshAll(); });
  poll_.setInterval(pollMs);
  connect(&poll_, &QTimer::timeout, this, [this] {
    RefreshAll();
    for (int i = 0; i < Count(); ++i) StartQuietWait(i);
  });
  poll_.start();
}

// A check still running is waited for, and its answer goes to nobody.
DiaryLibrary::~DiaryLibrary() {
  if (check_.valid()) check_.wait();
}

DiaryLibrary::Opened DiaryLibrary::Open(const QString& path) { return Add(NativePath(path)); }

DiaryLibrary::Opened DiaryLibrary::OpenNative(const QByteArray& path) { return Add(path.toStdString()); }

DiaryLibrary::Opened DiaryLibrary::Add(std::string native) {
  native = AbsoluteNative(std::move(native));
  const std::optional<FileIdentity> id = IdentityOfNative(native);
  for (const auto& s : sources_) {
    if (s->Native() == native) return Opened::AlreadyOpen;
    if (id && s->Identity() == id) return Opened::AlreadyOpen;
  }
  sources_.push_back(std::make_unique<DiarySource>(std::move(native), locale_));
  const int index = Count() - 1;
  auto quiet = std::make_unique<QTimer>();
  quiet->setSingleShot(true);
  quiet->setInterval(quietMs_);
  connect(quiet.get(), &QTimer::timeout, this, [this, index] { Quiet(index); });
  quiet_.push_back(std::move(quiet));
  checkQueued_.push_back(false);
  sources_.back()->Refresh();
  quiet_.back()->start();
  UpdateWatches();
  emit Changed(index, false);
  return Opened::Added;
}

void DiaryLibrary::Refresh(int index) {
  DiarySource& s = *sources_[std::size_t(index)];
  const DiarySource::State before = s.Status();
  const DiarySource::Stamp looked = s.Looked();
  const DiarySource::Change change = s.Refresh();
  const bool changed = change != DiarySource::Change::None || s.Status() != before;
  // Quiet again only once this change is some time past.
  if (changed || !(s.Looked() == looked)) quiet_[std::size_t(index)]->start();
  if (changed) emit Changed(index, change == DiarySource::Change::Appended);
}

void DiaryLibrary::StartQuietWait(int index) {
  QTimer& quiet = *quiet_[std::size_t(index)];
  if (!quiet.isActive()) quiet.start();
}

void DiaryLibrary::Quiet(int index) {
  DiarySource& s = *sources_[std::size_t(index)];
  if (s.Settle()) emit Changed(index, false);
  if (s.Status() != DiarySource::State::Read || checkQueued_[std::size_t(index)]) return;
  checkQueued_[std::size_t(index)] = true;
  toCheck_.push_back(index);
  NextCheck();
}

void DiaryLibrary::NextCheck() {
  if (check_.valid() || toCheck_.empty()) return;
  const int index = toCheck_.front();
  toCheck_.pop_front();
  checkQueued_[std::size_t(index)] = false;
  // The whole file against what was read, on a thread of its own: the
  // window goes on meanwhile, and the answer comes back to it as an event.
  // The bytes are taken now, as they are when the check begins.
  DiarySource::Held held = sources_[std::size_t(index)]->Snapshot();
  check_ = std::async(std::launch::async, [this, index, held = std::move(held)] {
    const bool same = DiarySource::StillHolds(held);
    QMetaObject::invokeMethod(this, [this, index, generation = held.Generation, same] { Checked(index, generation, same); },
                              Qt::QueuedConnection);
  });
}

void DiaryLibrary::Checked(int index, std::uint64_t generation, bool same) {
  check_.wait();
  check_ = {};
  if (!same) {
    sources_[std::size_t(index)]->Invalidate(generation);
    Refresh(index);
  }
  NextCheck();
}

void DiaryLibrary::RefreshAll() {
  for (int i = 0; i < Count(); ++i) Refresh(i);
  UpdateWatches();
}

void DiaryLibrary::UpdateWatches() {
  // A watch on a file ends when the file is replaced or removed, and a file
  // that does not exist cannot be watched: watch every file that exists, and
  // the folder of every one, so that its creation is seen too.
  if (!watchEvents_) return;
  QStringList files, folders;
  for (const auto& s : sources_) {
    const QFileInfo info(s->Path());
    if (info.exists()) files << s->Path();
    const QString folder = info.absolutePath();
    if (QFileInfo::exists(folder)) folders << folder;
  }
  folders.removeDuplicates();
  auto follow = [this](const QStringList& wanted, const QStringList& watched) {
    for (const QString& f : wanted)
      if (!watched.contains(f) && !unwatchable_.contains(f) && !watcher_.addPath(f)) unwatchable_.insert(f);
    for (const QString& f : watched)
      if (!wanted.contains(f)) watcher_.removePath(f);
  };
  follow(files, watcher_.files());
  follow(folders, watcher_.directories());
  // A path that went away may be watchable when it comes back.
  for (auto it = unwatchable_.begin(); it != unwatchable_.end();)
    it = files.contains(*it) || folders.contains(*it) ? std::next(it) : unwatchable_.erase(it);
}

}  // namespace viewer
