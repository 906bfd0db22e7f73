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
  connect(&poll_, &QTimer::timeout, this, &DiaryLibrary::Poll);
  poll_.start();
  checks_.setMaxThreadCount(2);
  looks_.setMaxThreadCount(1);
  clock_.start();
  quietTimer_.setSingleShot(true);
  connect(&quietTimer_, &QTimer::timeout, this, &DiaryLibrary::QuietCome);
}

// A check still running is waited for, and its answer goes to nobody.
DiaryLibrary::~DiaryLibrary() {
  for (QThreadPool* pool : {&checks_, &looks_}) pool->clear();
  for (auto& [ticket, reader] : readers_) reader.join();
  for (QThreadPool* pool : {&checks_, &looks_}) pool->waitForDone();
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
  FileInfo info;
  const bool exists = InfoOfPath(native, info) == 0;
  const std::optional<FileIdentity> id = exists ? std::optional(FileIdentity{info.Device, info.Node}) : std::nullopt;
  if (id) {
    if (!byIdentity_) {
      byIdentity_.emplace();
      for (int i = 0; i < Count(); ++i) {
        const Followed& f = files_[std::size_t(i)];
        if (const auto known = f.Reading ? f.ReadingId : sources_[std::size_t(i)]->Identity()) byIdentity_->try_emplace(*known, i);
      }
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
  files_.emplace_back();
  files_.back().WatchPath = DisplayPath(sources_.back()->Native());
  files_.back().ChangedAt = clock_.elapsed();
  byWatchPath_.insert(files_.back().WatchPath, index);
  if (exists && info.Type == FileInfo::Kind::Regular && info.Size >= kReadOnThreadBytes && info.Size <= kMaxFileBytes) {
    // The window answers while it is read.
    files_.back().ReadingId = id;
    ReadOnThread(index);
  } else {
    sources_.back()->Refresh();
  }
  if (byIdentity_)
    if (const auto known = files_.back().Reading ? id : sources_.back()->Identity()) byIdentity_->try_emplace(*known, index);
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
  // Being read on a thread: what changes meanwhile is read after it.
  if (files_[std::size_t(index)].Reading) return;
  DiarySource& s = *sources_[std::size_t(index)];
  const DiarySource::State before = s.Status();
  const DiarySource::Stamp looked = s.Looked();
  const DiarySource::Change change = s.Refresh();
  const bool changed = change != DiarySource::Change::None || s.Status() != before;
  // Its identity may be another now (a file replaced, or come to exist),
  // and a file replaced or gone has lost its watch.
  if (changed) byIdentity_.reset();
  // (A file removed and made again may even get the same identity: read
  // anew, it is watched again too.)
  if (s.Status() != before || s.Identity() != looked.Identity || change == DiarySource::Change::Reset) watchesStale_ = true;
  // Quiet again only once this change (or a change of its size or times
  // that changed no row) is some time past.
  if (changed || !(s.Looked() == looked)) {
    StartQuiet(index);
    // The change may have been the first store through a mapping, which
    // moved the times; stores after it into the same pages will not.
    files_[std::size_t(index)].MayBeMapped = true;
    files_[std::size_t(index)].ChangedAt = clock_.elapsed();
  }
  if (changed) emit Changed(index, change == DiarySource::Change::Appended);
}

void DiaryLibrary::ReadOnThread(int index) {
  Followed& f = files_[std::size_t(index)];
  f.Reading = ++tickets_;
  ++reading_;
  readQueue_.push_back(index);
  StartReads();
}

// A few files at a time (each read is spread over threads of its own), the
// others after them.
void DiaryLibrary::StartReads() {
  while (readers_.size() < kReadsAtOnce && !readQueue_.empty()) {
    const int index = readQueue_.front();
    readQueue_.pop_front();
    const std::uint64_t ticket = files_[std::size_t(index)].Reading;
    // Read into a source of its own, which then takes the place of the one
    // shown (empty until then).
    auto read = std::make_shared<DiarySource>(sources_[std::size_t(index)]->Native(), locale_);
    auto job = [this, index, ticket, read] {
      // The file as it was before it was read: a change after that is
      // seen by the poll.
      auto seen = std::make_shared<Glance>();
      FileInfo info;
      seen->Code = InfoOfPath(read->Native(), info);
      if (seen->Code == 0) seen->Seen = DiarySource::Stamp{FileIdentity{info.Device, info.Node}, info.Size, info.ModifiedNs, info.ChangedNs};
      read->Refresh();
      QMetaObject::invokeMethod(
          this, [this, index, ticket, read, seen] { ReadDone(index, ticket, *read, *seen); }, Qt::QueuedConnection);
    };
    try {
      readers_.emplace(ticket, std::thread(job));
    } catch (const std::system_error&) {
      // No thread to be had (no memory for its stack): read here.
      job();
    }
  }
}

void DiaryLibrary::ReadDone(int index, std::uint64_t ticket, DiarySource& read, const Glance& seen) {
  if (const auto it = readers_.find(ticket); it != readers_.end()) {
    it->second.join();
    readers_.erase(it);
  }
  StartReads();
  Followed& f = files_[std::size_t(index)];
  if (f.Reading != ticket) return;
  f.Reading = 0;
  f.ReadingId.reset();
  --reading_;
  DiarySource& s = *sources_[std::size_t(index)];
  const QString shown = s.Path();
  s = std::move(read);
  s.ShowAs(shown);
  f.Polled = seen.Seen;
  f.PolledCode = seen.Code;
  byIdentity_.reset();
  f.MayBeMapped = true;
  f.ChangedAt = clock_.elapsed();
  StartQuiet(index);
  if (opening_ == 0) UpdateWatches();
  emit Changed(index, false);
  // What was appended while it was read (a file refused is not read again
  // here: the poll sees whether it changed).
  if (s.Status() == DiarySource::State::Read) Refresh(index);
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
  if (files_[std::size_t(index)].Reading) return;
  if (s.Settle()) emit Changed(index, false);
  if (s.Status() != DiarySource::State::Read || checking_[std::size_t(index)]) return;
  checking_[std::size_t(index)] = true;
  ++comparisons_;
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

// Each file's size and times (and whether it may change untold) taken on
// the look's thread; the window's thread then reads only the files whose
// sizes or times moved (thousands of files looked at cost it nothing).
void DiaryLibrary::Poll() {
  if (polling_) {
    pollAgain_ = true;
    return;
  }
  polling_ = true;
  auto looks = std::make_shared<std::vector<Glance>>();
  looks->reserve(sources_.size());
  for (int i = 0; i < Count(); ++i) {
    const Followed& f = files_[std::size_t(i)];
    if (f.Reading) continue;
    Glance g;
    g.Index = i;
    g.Native = sources_[std::size_t(i)]->Native();
    g.AskUnwritten = f.MayBeMapped && watchEvents_;
    looks->push_back(std::move(g));
  }
  looks_.start([this, looks] {
    for (Glance& g : *looks) {
      ReadOnlyFile file;
      FileInfo info;
      g.Code = InfoOfPath(g.Native, info);
      if (g.Code == 0) {
        g.Seen = DiarySource::Stamp{FileIdentity{info.Device, info.Node}, info.Size, info.ModifiedNs, info.ChangedNs};
        const auto [known, added] = untoldByDevice_.try_emplace(info.Device, false);
        if (added) known->second = ChangesMayGoUntold(g.Native);
        g.Untold = known->second;
        if (g.AskUnwritten && info.Type == FileInfo::Kind::Regular && file.Open(g.Native) == 0) g.Unwritten = file.UnwrittenPages();
      }
    }
    QMetaObject::invokeMethod(this, [this, looks] { Polled(*looks); }, Qt::QueuedConnection);
  });
}

void DiaryLibrary::Polled(std::vector<Glance>& looks) {
  for (const Glance& g : looks) {
    if (g.Index >= Count() || files_[std::size_t(g.Index)].Reading) continue;
    Followed& f = files_[std::size_t(g.Index)];
    const DiarySource& s = *sources_[std::size_t(g.Index)];
    // A file read is read again where its size or times moved (as Refresh
    // itself tells); one not read (gone, refused) where the look differs
    // from the last one.
    const bool moved = s.Status() == DiarySource::State::Read
                           ? g.Code != 0 || !(g.Seen == s.Looked())
                           : !f.Polled || g.Code != f.PolledCode || !(g.Seen == *f.Polled);
    f.Polled = g.Seen;
    f.PolledCode = g.Code;
    // A large file not read yet (refused, or come to be) is read from its
    // start: on a thread, as when it was opened.
    if (moved && s.Status() != DiarySource::State::Read && g.Code == 0 && g.Seen.Size >= kReadOnThreadBytes &&
        g.Seen.Size <= kMaxFileBytes) {
      f.ReadingId = g.Seen.Identity;
      ReadOnThread(g.Index);
      continue;
    }
    if (moved) Refresh(g.Index);
    if (PollAlone(g.Index, g)) StartQuietWait(g.Index);
  }
  polling_ = false;
  if (watchesStale_) UpdateWatches();
  if (pollAgain_) {
    pollAgain_ = false;
    Poll();
  }
}

bool DiaryLibrary::PollAlone(int index, const Glance& g) {
  Followed& f = files_[std::size_t(index)];
  if (!watchEvents_ || g.Untold || unwatchable_.contains(f.WatchPath)) return true;
  // With change events: while pages stored through a mapping may not be
  // written out yet.
  if (!f.MayBeMapped) return false;
  if (g.Unwritten == 0 || (g.Unwritten < 0 && clock_.elapsed() - f.ChangedAt > unwrittenMs_)) {
    f.MayBeMapped = false;
    return false;
  }
  return true;
}

int DiaryLibrary::Watches(const QFileSystemWatcher& w) { return int(w.files().size() + w.directories().size()); }

void DiaryLibrary::AddWatcher() {
  watchers_.push_back(std::make_unique<QFileSystemWatcher>());
  connect(watchers_.back().get(), &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
    // The event may be all there is of an edit of the same size that keeps
    // the file's times. Only the file it names is read: the others wait
    // for their own events or the poll.
    for (auto it = byWatchPath_.constFind(path); it != byWatchPath_.cend() && it.key() == path; ++it) {
      StartQuiet(it.value());
      Refresh(it.value());
    }
    if (watchesStale_) UpdateWatches();
  });
  // A file of the folder came, went or was renamed: which one, the poll tells.
  connect(watchers_.back().get(), &QFileSystemWatcher::directoryChanged, this, &DiaryLibrary::Poll);
}

void DiaryLibrary::UpdateWatches() {
  // A watch on a file ends when the file is replaced or removed, and a file
  // that does not exist cannot be watched: watch every file that exists, and
  // the folder of every one, so that its creation is seen too. By sets,
  // and a few hundred paths to a watcher (each looks a new path up in a list
  // of those it has): thousands of files are as many lookups, not their
  // square.
  watchesStale_ = false;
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
