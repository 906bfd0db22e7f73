// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The diary files open in the viewer, followed while it runs: a change event
// from the file system (or, for a file that does not exist yet, from its
// folder) reads what is new at once, and a poll every few seconds catches
// what no event reports, such as a file on a network share.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

#include "viewer/diary_source.h"

namespace viewer {

class DiaryLibrary : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 3000;

  // watchEvents off: the poll alone, as on a share that sends no events.
  explicit DiaryLibrary(QObject* parent = nullptr, int pollMs = kPollMs, bool watchEvents = true);
  ~DiaryLibrary() override;

  enum class Opened { Added, AlreadyOpen };
  // Opens a file (read at once and followed from then on); a file that is
  // already open, under this path or another, is not opened twice.
  Opened Open(const QString& path);

  int Count() const { return int(sources_.size()); }
  const DiarySource& Source(int index) const { return *sources_[std::size_t(index)]; }

  // Reads every file again where it changed; emits Changed for each that did.
  void RefreshAll();

 signals:
  // A file's entries changed. Appended: only new entries after the old ones
  // (the pending line aside); otherwise read anew.
  void Changed(int index, bool appended);

 private:
  void Refresh(int index);
  void UpdateWatches();

  std::vector<std::unique_ptr<DiarySource>> sources_;
  bool watchEvents_ = true;
  QFileSystemWatcher watcher_;
  QTimer poll_;
};

}  // namespace viewer
