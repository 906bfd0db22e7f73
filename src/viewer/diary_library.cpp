// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QElapsedTimer>
#include <QSet>

#include <cstdlib>

namespace viewer {
namespace {

#if !defined(_WIN32)
// A path cleaned of "." and of doubled slashes, by its bytes: what the
// system reads the same whatever the folders are. ".." stays, for it
// depends on where a link leads, and that is for the system to say.
std::string CleanedNative(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    const std::string part = path.substr(from, slash - from);
    if (!part.empty() && part != ".") parts.push_back(part);
    from = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}
#endif

}  // namespace

std::string AbsoluteNative(std::string path) {
#if defined(_WIN32)
  return NativePath(QFileInfo(DisplayPath(path)).absoluteFilePath());
#else
  if (path.empty() || path.front() != '/') path = NativePath(QDir::currentPath()) + "/" + path;
  return path;
#endif
}

std::string ResolvedNative(std::string path) {
#if defined(_WIN32)
  return NativePath(QDir::cleanPath(QFileInfo(DisplayPath(path)).absoluteFilePath()));
#else
  path = AbsoluteNative(std::move(path));
  // "link/.." is where the link leads, then up, as the kernel takes it:
  // the folder is resolved by the system (links and all), the file's own
  // name is appended (a diary that does not exist yet has none to resolve,
  // and a link as the file keeps its own name). Where the folder does not
  // exist (yet), the path is left for the system to resolve when it reads
  // it: "gone/../x.txt" is no file while "gone" is none, not ./x.txt.
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (name.empty() || name == "." || name == "..") {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string out(real);
      std::free(real);
      return out;
    }
    return CleanedNative(path);
  }
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return CleanedNative(path);
  std::string out(real);
  std::free(real);
  return (out == "/" ? out : out + "/") + name;
#endif
}

DiaryLibrary::DiaryLibrary(QObject* parent, int pollMs, bool watchEvents, int quietMs)
    : QObject(parent), watchEvents_(watchEvents), quietMs_(quietMs) {
  poll_.setInterval(pollMs);
  connect(&poll_, &QTimer::timeout, this, [this] {
    RefreshAll();
    for (int i = 0; i < Count(); ++i) StartQuietWait(i);
  });
  poll_.start();
  checks_.setMaxThreadCount(2);
  clock_.start();
  quietTimer_.setSingleShot(true);
  connect(&quietTimer_, &QTimer::timeout, this, &DiaryLibrary::QuietCome);
}

// A check still running is waited for, and its answer goes to nobody.
DiaryLibrary::~DiaryLibrary() {
  checks_.clear();
  checks_.waitForDone();
}

DiaryLibrary::Opened DiaryLibrary::Open(const QString& path) { return Add(NativePath(path)); }

DiaryLibrary::Opened DiaryLibrary::OpenNative(const QByteArray& path) { return Add(path.toStdString()); }

void DiaryLibrary::BeginOpening() {
  if (opening_++ == 0) openedSince_ = 0;
}

void DiaryLibrary::EndOpening() {
  if (opening_ == 0 || --opening_ > 0) return;
  if (openedSince_ == 0) return;
  UpdateWatches();
  emit Changed(Count() - 1, false);
}

DiaryLibrary::Opened DiaryLibrary::Add(std::string given) {
  std::string native = ResolvedNative(given);
  if (byNative_.contains(native)) return Opened::AlreadyOpen;
  const std::optional<FileIdentity> id = IdentityOfNative(native);
  if (id) {
    if (!byIdentity_) {
      byIdentity_.emplace();
      for (int i = 0; i < Count(); ++i)
        if (const auto known = sources_[std::size_t(i)]->Identity()) byIdentity_->try_emplace(*known, i);
    }
    if (byIdentity_->contains(*id)) return Opened::AlreadyOpen;
  }
  const int index = Count();
  byNative_.emplace(native, index);
  sources_.push_back(std::make_unique<DiarySource>(std::move(native), locale_));
  // Shown as it was given (made absolute), not as the system resolved it.
  sources_.back()->ShowAs(DisplayPath(AbsoluteNative(std::move(given))));
  quietAt_.push_back(-1);
  checking_.push_back(false);
  sources_.back()->Refresh();
  if (byIdentity_)
    if (const auto known = sources_.back()->Identity()) byIdentity_->try_emplace(*known, index);
  StartQuiet(index);
  if (opening_ > 0) {
    ++openedSince_;
    return Opened::Added;
  }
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
  // Its identity may be another now (a file replaced, or come to exist).
  if (changed) byIdentity_.reset();
  // Quiet again only once this change (or a change of its size or times
  // that changed no row) is some time past.
  if (changed || !(s.Looked() == looked)) StartQuiet(index);
  if (changed) emit Changed(index, change == DiarySource::Change::Appended);
}

void DiaryLibrary::StartQuietWait(int index) {
  if (quietAt_[std::size_t(index)] < 0) StartQuiet(index);
}

// One timer for every file (Qt looks a timer up in a list of all of them
// when it fires: a timer for each of thousands of files dropped at once
// costs their square): the files in the order their quiet comes, each one's
// latest time beside it, an earlier one in the queue being out of date.
void DiaryLibrary::StartQuiet(int index) {
  const qint64 at = clock_.elapsed() + quietMs_;
  quietAt_[std::size_t(index)] = at;
  quietQueue_.emplace_back(at, index);
  if (!quietTimer_.isActive()) quietTimer_.start(int(std::max<qint64>(0, quietQueue_.front().first - clock_.elapsed())));
}

// The files whose quiet has come, for at most kQuietPartMs at a time, so
// that thousands of them keep the window answering.
void DiaryLibrary::QuietCome() {
  QElapsedTimer part;
  part.start();
  while (!quietQueue_.empty() && quietQueue_.front().first <= clock_.elapsed() && part.elapsed() < kQuietPartMs) {
    const auto [at, index] = quietQueue_.front();
    quietQueue_.pop_front();
    if (quietAt_[std::size_t(index)] != at) continue;
    quietAt_[std::size_t(index)] = -1;
    Quiet(index);
  }
  if (!quietQueue_.empty() && !quietTimer_.isActive())
    quietTimer_.start(int(std::max<qint64>(0, quietQueue_.front().first - clock_.elapsed())));
}

void DiaryLibrary::Quiet(int index) {
  DiarySource& s = *sources_[std::size_t(index)];
  if (s.Settle()) emit Changed(index, false);
  if (s.Status() != DiarySource::State::Read || checking_[std::size_t(index)]) return;
  checking_[std::size_t(index)] = true;
  // The whole file against what was read, on a checking thread: the
  // window goes on meanwhile, and the answer comes back to it as an event.
  DiarySource::Held held = s.Snapshot();
  checks_.start([this, index, held = std::move(held)] {
    const bool same = DiarySource::StillHolds(held);
    QMetaObject::invokeMethod(this, [this, index, generation = held.Generation, same] { Checked(index, generation, same); },
                              Qt::QueuedConnection);
  });
}

void DiaryLibrary::Checked(int index, std::uint64_t generation, bool same) {
  checking_[std::size_t(index)] = false;
  if (same) return;
  sources_[std::size_t(index)]->Invalidate(generation);
  Refresh(index);
}

void DiaryLibrary::RefreshAll() {
  for (int i = 0; i < Count(); ++i) Refresh(i);
  UpdateWatches();
}

int DiaryLibrary::Watches(const QFileSystemWatcher& w) { return int(w.files().size() + w.directories().size()); }

void DiaryLibrary::AddWatcher() {
  watchers_.push_back(std::make_unique<QFileSystemWatcher>());
  connect(watchers_.back().get(), &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
    // The event may be all there is of an edit of the same size that keeps
    // the file's times.
    for (int i = 0; i < Count(); ++i)
      if (DisplayPath(sources_[std::size_t(i)]->Native()) == path) StartQuiet(i);
    RefreshAll();
  });
  connect(watchers_.back().get(), &QFileSystemWatcher::directoryChanged, this, [this] { RefreshAll(); });
}

void DiaryLibrary::UpdateWatches() {
  // A watch on a file ends when the file is replaced or removed, and a file
  // that does not exist cannot be watched: watch every file that exists, and
  // the folder of every one, so that its creation is seen too. By sets,
  // and a few hundred paths to a watcher (each looks a new path up in a list
  // of those it has): thousands of files are as many lookups, not their
  // square.
  if (!watchEvents_) return;
  QSet<QString> files, folders;
  for (const auto& s : sources_) {
    const QString path = DisplayPath(s->Native());
    const QFileInfo info(path);
    if (info.exists()) files.insert(path);
    const QString folder = info.absolutePath();
    if (!folders.contains(folder) && QFileInfo::exists(folder)) folders.insert(folder);
  }
  // What the watchers hold now (a watch ends by itself with its file).
  QHash<QString, QFileSystemWatcher*> watched;
  for (const auto& w : watchers_)
    for (const QStringList& paths : {w->files(), w->directories()})
      for (const QString& p : paths) watched.insert(p, w.get());
  QHash<QFileSystemWatcher*, QStringList> remove;
  for (auto it = watched.cbegin(); it != watched.cend(); ++it)
    if (!files.contains(it.key()) && !folders.contains(it.key())) remove[it.value()] << it.key();
  for (auto it = remove.cbegin(); it != remove.cend(); ++it) it.key()->removePaths(it.value());
  QStringList add;
  for (const QSet<QString>& wanted : {files, folders})
    for (const QString& f : wanted)
      if (!watched.contains(f) && !unwatchable_.contains(f)) add << f;
  // Into the watchers with room, then new ones.
  std::size_t next = 0;
  for (qsizetype from = 0; from < add.size();) {
    while (next < watchers_.size() && Watches(*watchers_[next]) >= kWatchesEach) ++next;
    if (next == watchers_.size()) AddWatcher();
    QFileSystemWatcher& w = *watchers_[next];
    const QStringList part = add.mid(from, kWatchesEach - Watches(w));
    from += part.size();
    for (const QString& f : w.addPaths(part)) unwatchable_.insert(f);
  }
  // A path that went away may be watchable when it comes back.
  for (auto it = unwatchable_.begin(); it != unwatchable_.end();)
    it = files.contains(*it) || folders.contains(*it) ? std::next(it) : unwatchable_.erase(it);
}

}  // namespace viewer
