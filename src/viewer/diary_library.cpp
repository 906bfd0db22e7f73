// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_library.h"

#include <QDir>
#include <QFileInfo>

namespace viewer {

DiaryLibrary::DiaryLibrary(QObject* parent, int pollMs, bool watchEvents) : QObject(parent), watchEvents_(watchEvents) {
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { RefreshAll(); });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { RefreshAll(); });
  poll_.setInterval(pollMs);
  connect(&poll_, &QTimer::timeout, this, &DiaryLibrary::RefreshAll);
  poll_.start();
}

DiaryLibrary::~DiaryLibrary() = default;

DiaryLibrary::Opened DiaryLibrary::Open(const QString& path) {
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const std::optional<FileIdentity> id = IdentityOf(absolute);
  for (const auto& s : sources_) {
    if (s->Path() == absolute) return Opened::AlreadyOpen;
    if (id && s->Identity() == id) return Opened::AlreadyOpen;
  }
  sources_.push_back(std::make_unique<DiarySource>(absolute));
  sources_.back()->Refresh();
  UpdateWatches();
  emit Changed(Count() - 1, false);
  return Opened::Added;
}

void DiaryLibrary::Refresh(int index) {
  DiarySource& s = *sources_[std::size_t(index)];
  const DiarySource::State before = s.Status();
  const DiarySource::Change change = s.Refresh();
  if (change != DiarySource::Change::None || s.Status() != before)
    emit Changed(index, change == DiarySource::Change::Appended);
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
  const QStringList watchedFiles = watcher_.files();
  const QStringList watchedFolders = watcher_.directories();
  for (const QString& f : files)
    if (!watchedFiles.contains(f)) watcher_.addPath(f);
  for (const QString& f : watchedFiles)
    if (!files.contains(f)) watcher_.removePath(f);
  folders.removeDuplicates();
  for (const QString& f : folders)
    if (!watchedFolders.contains(f)) watcher_.addPath(f);
  for (const QString& f : watchedFolders)
    if (!folders.contains(f)) watcher_.removePath(f);
}

}  // namespace viewer
