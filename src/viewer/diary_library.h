// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The diary files open in the viewer, followed while it runs: a change event
// from the file system (or, for a file that does not exist yet, from its
// folder) reads what is new at once, and a poll every few seconds catches
// what no event reports, such as a file on a network share. The poll looks
// at the files (their sizes and times) on a thread of its own and reads on
// the window's thread only those that changed. A large file is read on a
// thread when it is opened, the window answering meanwhile. Once a file has
// been quiet for a while (kQuietMs), its pending last line settles and the
// whole file is compared with what was read, away from the window's thread;
// where they differ (an edit in place that left the file's start and end
// alone), the file is read again. What starts that wait: a change event for
// the file, any change of its size or times, and, for a file whose changes
// may show neither (no watch, a share, a file system in memory, or pages
// stored through a mapping not yet written out: see ChangesMayGoUntold and
// ReadOnlyFile::UnwrittenPages), every poll. A file's check runs once at a
// time, on a few threads for all files.

#include <QFileSystemWatcher>
#include <QMultiHash>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <unordered_map>
#include <vector>

#include "sys/file_read.h"
#include "viewer/diary_source.h"

namespace viewer {

// A path made absolute against the current folder, nothing else changed.
std::string AbsoluteNative(std::string path);
// The path of the file that the system opens for a path (by its bytes):
// absolute, its folder resolved as the system resolves it (so "link/.."
// is the folder above the one the link leads to), the file's name kept.
std::string ResolvedNative(std::string path);

class DiaryLibrary : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 3000;
  static constexpr int kQuietMs = 2000;
  // Files from this size on are read on a thread when opened.
  static constexpr std::int64_t kReadOnThreadBytes = std::int64_t(8) << 20;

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

  // Many files at once: between the two, Open neither watches the files it
  // opens nor emits Changed; EndOpening does both once, for all of them
  // (a drop of thousands of files costs what each file costs, not more).
  void BeginOpening();
  void EndOpening();

  int Count() const { return int(sources_.size()); }
  const DiarySource& Source(int index) const { return *sources_[std::size_t(index)]; }

  // Reads every file again where it changed; emits Changed for each that did.
  void RefreshAll();
  // The same as the poll does it: the files looked at on a thread, those
  // that changed read on this one once that is done.
  void Poll();

  // Opened and being read on a thread: until then its source is empty (not
  // read), and Changed tells when its rows are in.
  bool Reading(int index) const { return files_[std::size_t(index)].Reading != 0; }
  int ReadingCount() const { return reading_; }
  // The whole-file comparisons begun so far (what the tests count).
  int ComparisonsBegun() const { return comparisons_; }

  // The date order used where a file's dates do not tell it (tests set it).
  void SetLocaleDateOrder(std::optional<quiz::DateOrder> order) { locale_ = order; }

 signals:
  // A file's entries changed. Appended: only new entries after the old ones
  // (the pending line aside); otherwise read anew.
  void Changed(int index, bool appended);

 private:
  Opened Add(std::string native);
  void Refresh(int index);
  // A file read anew on a thread, then put in its place (ReadDone).
  void ReadOnThread(int index);
  // What the poll found of each file, and what the window's thread makes of it.
  struct Glance {
    int Index = 0;
    std::string Native;
    bool AskUnwritten = false;
    DiarySource::Stamp Seen;
    int Code = 0;           // the error of looking, 0 if none
    bool Untold = false;    // ChangesMayGoUntold
    int Unwritten = -1;     // ReadOnlyFile::UnwrittenPages, where asked
  };
  void Polled(std::vector<Glance>& looked);
  void ReadDone(int index, std::uint64_t ticket, DiarySource& read, const Glance& seen);
  // Whether the poll is all that shows a change of a file that moves no
  // time and sends no event (its check then starts with every poll).
  bool PollAlone(int index, const Glance& looked);
  void Quiet(int index);
  void Checked(int index, std::uint64_t generation, bool same);
  void UpdateWatches();

  struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const { return std::hash<std::uint64_t>()(id.Device * 0x9E3779B97F4A7C15ull ^ id.Node); }
  };

  std::vector<std::unique_ptr<DiarySource>> sources_;
  // The files open by the paths read and by identity, to find one opened
  // again; the identities as last seen (a refresh may change them).
  std::unordered_map<std::string, int> byNative_;
  std::optional<std::unordered_map<FileIdentity, int, IdentityHash>> byIdentity_;
  int opening_ = 0;          // BeginOpening calls not yet ended
  int openedSince_ = 0;      // files opened since the first of them
  // When each file is quiet next (-1: not), and the files in the order their
  // quiet comes, with one timer for all (StartQuiet).
  void StartQuiet(int index);
  // Starts it where it is not under way already (a poll).
  void StartQuietWait(int index);
  void QuietCome();
  static constexpr int kQuietPartMs = 20;
  QElapsedTimer clock_;
  std::vector<qint64> quietAt_;
  std::deque<std::pair<qint64, int>> quietQueue_;
  QTimer quietTimer_;
  std::optional<quiz::DateOrder> locale_ = LocaleDateOrder();
  bool watchEvents_ = true;
  int quietMs_ = kQuietMs;
  // The watches, at most kWatchesEach to a watcher.
  static constexpr int kWatchesEach = 512;
  static int Watches(const QFileSystemWatcher& w);
  void AddWatcher();
  std::vector<std::unique_ptr<QFileSystemWatcher>> watchers_;
  // Paths the system would not watch, so that it is not asked (and does not
  // complain) again on every refresh.
  QSet<QString> unwatchable_;
  QTimer poll_;
  // The whole-file checks: a few threads however many files are quiet at
  // once (thousands, after a big drop); those not begun are dropped, and
  // those running waited for, when the library goes.
  QThreadPool checks_;
  std::vector<bool> checking_;  // a file's check queued or running
  int comparisons_ = 0;
  // What the library keeps of each file beside its source.
  struct Followed {
    QString WatchPath;                    // as the watchers name it
    std::uint64_t Reading = 0;            // the read on a thread under way (its ticket), or 0
    std::optional<FileIdentity> ReadingId;  // the file being read
    std::optional<DiarySource::Stamp> Polled;  // as the last poll saw it
    int PolledCode = 0;
    // Changed since its pages were last seen written out: stores through
    // a mapping may follow that move no time (cleared once the poll finds
    // no page unwritten, or, where that cannot be told, once the system
    // has surely written them out).
    bool MayBeMapped = true;
    qint64 ChangedAt = 0;  // clock_
  };
  std::vector<Followed> files_;
  std::uint64_t tickets_ = 0;
  int reading_ = 0;
  static constexpr std::size_t kReadsAtOnce = 2;
  void StartReads();
  std::deque<int> readQueue_;
  std::unordered_map<std::uint64_t, std::thread> readers_;  // by ticket
  // The poll's look at the files: one at a time (another asked for
  // meanwhile comes after it), on a thread of its own.
  QThreadPool looks_;
  bool polling_ = false, pollAgain_ = false;
  bool watchesStale_ = false;  // a file came, went or was replaced: UpdateWatches
  // Whether the files of a device may change untold (looked up once each,
  // on the look's thread alone).
  std::unordered_map<std::uint64_t, bool> untoldByDevice_;
  QMultiHash<QString, int> byWatchPath_;
  const int unwrittenMs_ = LongestUnwrittenMs();
};

}  // namespace viewer
