// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The diary files open in the viewer, followed while it runs: a change event
// from the file system (or, for a file that does not exist yet, from its
// folder) reads what is new at once, and a poll every few seconds catches
// what no event reports, such as a file on a network share. Once a file has
// been quiet for a while (kQuietMs), its pending last line settles and the
// whole file is compared with what was read, away from the window's thread;
// where they differ (an edit in place that left the file's start and end
// alone), the file is read again. What starts that wait: a change event for
// the file, any change of its size or times, and every poll, so that even an
// edit that no event and no time shows is found within a poll and the quiet
// time. The comparisons run one at a time, on one thread.

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "viewer/diary_source.h"

namespace viewer {

class DiaryLibrary : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 3000;
  static constexpr int kQuietMs = 2000;

  // watchEvents off: the poll alone, as on a share that sends no events.
  explicit DiaryLibrary(QObject* parent = nullptr, int pollMs = kPollMs, bool watchEvents = true,
                        int quietMs = kQuietMs);
  ~DiaryLibrary() override;

  enum class Opened { Added, AlreadyOpen };
  // Opens a file (read at once and followed from then on); a file that is
  // already open, under this path or another, is not opened twice.
  Opened Open(const QString& path);
  // The same for a path given by its bytes (a name that is not valid UTF-8,
  // as the command line or a drop may carry it).
  Opened OpenNative(const QByteArray& path);

  int Count() const { return int(sources_.size()); }
  const DiarySource& Source(int index) const { return *sources_[std::size_t(index)]; }

  // Reads every file again where it changed; emits Changed for each that did.
  void RefreshAll();

  // The date order used where a file's dates do not tell it (tests set it).
  void SetLocaleDateOrder(std::optional<quiz::DateOrder> order) { locale_ = order; }

 signals:
  // A file's entries changed. Appended: only new entries after the old ones
  // (the pending line aside); otherwise read anew.
  void Changed(int index, bool appended);

 private:
  Opened Add(std::string native);
  void Refresh(int index);
  void Quiet(int index);
  void StartQuietWait(int index);
  void NextCheck();
  void Checked(int index, std::uint64_t generation, bool same);
  void UpdateWatches();

  std::vector<std::unique_ptr<DiarySource>> sources_;
  std::vector<std::unique_ptr<QTimer>> quiet_;
  std::optional<quiz::DateOrder> locale_ = LocaleDateOrder();
  bool watchEvents_ = true;
  int quietMs_ = kQuietMs;
  QFileSystemWatcher watcher_;
  // Paths the system would not watch, so that it is not asked (and does not
  // complain) again on every refresh.
  QSet<QString> unwatchable_;
  QTimer poll_;
  // The files waiting for their whole-file check, each once, and the one
  // check running (its future waits for its thread when it goes).
  std::deque<int> toCheck_;
  std::vector<bool> checkQueued_;
  std::future<void> check_;
};

}  // namespace viewer
