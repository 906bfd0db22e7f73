// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_model.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QSet>

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include "quiz/diary_line.h"

#include "quiz/cp1251.h"
#include "quiz/grading.h"
#include "viewer/diary_library.h"

namespace viewer {
namespace {

// Turns the library's files into one flat table of compact rows and answers the view's questions
// about them. AddRows appends rows to rows_, and a row's position there is its id, which stays
// fixed until Rebuild. SortView orders the ids in sorted_, and ApplyFilter copies those that pass
// into view_, or sets whole_ so that sorted_ itself is read. The library's Changed signal leads to
// TakeAppended, which merges new ids into that order, or to Rebuild, which starts over.
// PrepareSortKeys must run before KeyOf, and a row whose Source is -1 must be skipped before its
// file is looked up.
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// A field as a cell shows it: its first kCellChars characters (a surrogate
// pair kept whole) and «…», so that nothing past them is converted,
// measured or drawn.
QString ShownText(QStringView s) {
  if (s.size() <= kCellChars) return s.toString();
  qsizetype n = kCellChars;
  // If the cut falls between the halves of a pair, the high half goes too: the text then has 999
  // units before the «…», not a lone surrogate.
  if (s[n - 1].isHighSurrogate()) --n;
  return s.left(n).toString() + QChar(0x2026);
}
QString Shown(const std::u16string& s) { return ShownText(QStringView(s.data(), qsizetype(s.size()))); }
QString Shown(const QString& s) { return ShownText(s); }

// The start of a line's bytes decoded: enough for a cell, however long the line.
QString ShownBytes(std::string_view bytes, bool utf8) {
  // With kCellChars at 1000 this is 4004 bytes. Even at four bytes a character that is more than a
  // cell shows.
  constexpr std::size_t kBytes = 4 * kCellChars + 4;
  std::string_view head = bytes.substr(0, kBytes);
  // A UTF-8 sequence cut at the end decodes as the rest did.
  if (utf8 && head.size() < bytes.size())
    while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80) head.remove_suffix(1);
  // The loop above took off the continuation bytes, so a lead byte may now stand last with nothing
  // after it. A sequence that happened to be whole is dropped as well, which costs nothing because
  // it lies past the cell's cut.
  if (utf8 && head.size() < bytes.size() && !head.empty() && static_cast<unsigned char>(head.back()) >= 0xC0)
    head.remove_suffix(1);
  const std::u16string text = utf8 ? quiz::DecodeDiaryBytes(head) : quiz::DecodeCp1251(head);
  QString shown = ShownText(QStringView(text.data(), qsizetype(text.size())));
  // ShownText adds «…» only when the decoded text is too long. If the bytes were cut but decode to
  // 1000 units or fewer, the mark is added here, so a shortened field does not look complete.
  if (head.size() < bytes.size() && !shown.endsWith(QChar(0x2026))) shown += QChar(0x2026);
  return shown;
}

bool InRange(int score) { return score >= 0 && score <= quiz::kHighestScore; }

// Days since 1970-01-01 of a written date and time.
std::int64_t DayOfSeconds(std::int64_t s) { return s >= 0 ? s / 86400 : -((-s + 86399) / 86400); }

// Counts days as DayOfSeconds does, so the filter's dates and the rows' times compare directly.
// DayOfSeconds rounds down before the epoch: -1 second gives -((1 + 86399) / 86400) = -1, the day
// before it, which is also what daysTo gives.
std::int64_t DayNumber(const QDate& d) { return QDate(1970, 1, 1).daysTo(d); }

// The date and the time fields: a line's bytes up to its first and second "; ".
std::pair<std::string_view, std::string_view> DateAndTime(std::string_view line) {
  // For "D; T; N" the separators are found at 1 and 4, so the time is the 4 - 1 - 2 = 1 byte from
  // position 3. Without a first separator both fields are empty; without a second, only the time
  // is. The views point into the line's bytes and hold no copy.
  const std::size_t first = line.find("; ");
  if (first == std::string_view::npos) return {};
  const std::size_t second = line.find("; ", first + 2);
  if (second == std::string_view::npos) return {line.substr(0, first), {}};
  return {line.substr(0, first), line.substr(first + 2, second - first - 2)};
}

// Sort values: the time part of a row sorted by name (with a bias that
// keeps dates from year 0 to 9999 positive), and the pupil's place above it.
constexpr int kWhenBits = 42;
// 2^39 seconds is over 17,000 years, so year 0 stays positive and year 9999 still fits well inside
// 42 bits.
constexpr std::int64_t kWhenBias = std::int64_t(1) << 39;
// The largest value of the time part, kept for rows without a date. KeyOf's dated values stay
// below it in both directions, so such rows end their pupil's group.
constexpr std::int64_t kWhenNone = (std::int64_t(1) << kWhenBits) - 1;

}  // namespace

// Pupil keys and the filter's name both pass through here, so a plain substring test is enough to
// match them: "  Anna   LEE " becomes "anna lee".
QString NameKey(const QString& name) { return name.simplified().toCaseFolded(); }

QString CellText(QStringView text) { return ShownText(text); }

// Only a reference to the library is kept, so the library must outlive the model. No rows are read
// here: the table is empty until Rebuild runs or the library reports a change.
DiaryTableModel::DiaryTableModel(const DiaryLibrary& library, QObject* parent)
    : QAbstractTableModel(parent), library_(library) {
  connect(&library, &DiaryLibrary::Changed, this, [this](int index, bool appended) {
    // A file that has no entry in rowsTaken_ yet cannot be continued, so even an append to it
    // reads everything anew.
    if (appended && index < int(rowsTaken_.size())) TakeAppended(index);
    else Rebuild();
  });
}

// Only for rows with Index >= 0; CallWithRow sends the pending line to PendingOf instead.
const SourceRow& DiaryTableModel::SourceRowOf(const Row& r) const { return library_.Source(r.Source).Row(r.Index); }

const std::optional<quiz::DiaryEntry>& DiaryTableModel::PendingOf(int source) const {
  return library_.Source(source).Pending();
}

// Must agree with Counts, which reaches the same answer through Kind: readable and plausible, and
// for a pending line also settled. An unknown grade does not keep a row out. The caller must have
// ruled out rows that are gone, since Source is used as an index here.
bool DiaryTableModel::CountsRow(const Row& r) const {
  const DiarySource& s = library_.Source(r.Source);
  if (r.Index < 0) {
    const quiz::DiaryEntry& e = *s.Pending();
    return e.Readable && s.PendingSettled() && e.Plausible;
  }
  constexpr std::uint8_t kBoth = SourceRow::Readable | SourceRow::Plausible;
  return (s.Row(r.Index).Flags & kBoth) == kBoth;
}

bool DiaryTableModel::Readable(const Row& r) const {
  const DiarySource& s = library_.Source(r.Source);
  return r.Index < 0 ? s.Pending()->Readable : s.Row(r.Index).Is(SourceRow::Readable);
}

std::optional<std::int64_t> DiaryTableModel::WhenOf(const Row& r) const {
  const DiarySource& s = library_.Source(r.Source);
  return r.Index < 0 ? s.Pending()->When : s.Row(r.Index).WhenRead();
}

// A new pupil's number is the count of keys before she is added, so pupilKeys_ and pupilPasses_
// must grow together. Spellings that share a NameKey share a number.
std::uint32_t DiaryTableModel::PupilOf(const QString& name) {
  const auto [it, added] = pupilIds_.try_emplace(NameKey(name), std::uint32_t(pupilKeys_.size()));
  if (added) {
    pupilKeys_.push_back(it->first);
    // Decided at once because an append does not run ApplyFilter, yet InsertInView asks Passes
    // about the new rows.
    pupilPasses_.push_back(filterKey_.isEmpty() || it->first.contains(filterKey_));
  }
  return it->second;
}

void DiaryTableModel::AddRows(int source, int from) {
  const DiarySource& s = library_.Source(source);
  // Indexed by the file's own name numbers. The loop below looks up only names added since the
  // last call, so a repeated name costs an array read rather than a hash lookup.
  auto& pupils = pupilOfName_[std::size_t(source)];
  while (pupils.size() < s.NameCount()) pupils.push_back(PupilOf(s.NameText(std::uint32_t(pupils.size()))));
  // Grown by doubling: an append of one line must not copy every row.
  const std::size_t needed = rows_.size() + std::size_t(s.RowCount() - from) + 1;
  // With 1000 rows filling a capacity of 1000, one more line needs 1002 places, one of them for a
  // pending line. The larger of 1002 + 62 + 64 = 1128 and 2000 is reserved, so many later appends
  // copy nothing.
  if (needed > rows_.capacity()) rows_.reserve(std::max(needed + needed / 16 + 64, rows_.capacity() * 2));
  for (int i = from; i < s.RowCount(); ++i) {
    const SourceRow& row = s.Row(i);
    rows_.push_back(Row{source, i, row.Is(SourceRow::Readable) ? pupils[row.Name] : kNoPupil});
  }
  live_ += s.RowCount() - from;
  // Counts complete rows only. The pending line is tracked in pendingRow_, so once it is completed
  // it is read as an ordinary new row.
  rowsTaken_[std::size_t(source)] = s.RowCount();
  pendingRow_[std::size_t(source)] = -1;
  if (s.Pending()) {
    // Taken before the push, so it is the id the pending row is about to get.
    pendingRow_[std::size_t(source)] = int(rows_.size());
    rows_.push_back(Row{source, -1, s.Pending()->Readable ? PupilOf(Q(s.Pending()->Name)) : kNoPupil});
    ++live_;
  }
}

void DiaryTableModel::Rebuild() {
  beginResetModel();
  // Ids start again from 0 below, so any held from before now mean other rows; the new number lets
  // their holder notice.
  ++generation_;
  appended_.clear();
  appendGone_ = kNoPupil;
  rows_.clear();
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<std::vector<int>>().swap(rowsOfPupil_);
  indexed_.clear();
  pupilKeys_.clear();
  pupilIds_.clear();
  pupilPasses_.clear();
  live_ = 0;
  const std::size_t files = std::size_t(library_.Count());
  // AddRows indexes these three by file, so they must have their full size before the loop.
  pupilOfName_.assign(files, {});
  rowsTaken_.assign(files, 0);
  pendingRow_.assign(files, -1);
  for (int s = 0; s < library_.Count(); ++s) AddRows(s, 0);
  ApplyFilterAndSort();
  endResetModel();
}

void DiaryTableModel::IndexPupils(const std::vector<char>& pupils) const {
  // Lists start empty and unindexed. A pupil's list may be read only once indexed_ is set for her,
  // because an empty list otherwise just means that nobody has asked.
  rowsOfPupil_.resize(pupilKeys_.size());
  indexed_.resize(pupilKeys_.size(), 0);
  std::vector<char> wanted(pupilKeys_.size(), 0);
  bool any = false;
  for (std::size_t p = 0; p < std::min(pupils.size(), wanted.size()); ++p)
    if (pupils[p] && !indexed_[p]) wanted[p] = 1, any = true;
  // When everyone asked for is indexed already, the walk over all rows is skipped; this is the
  // usual case after the first call.
  if (!any) return;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (const Row& r = rows_[i]; r.Source >= 0 && r.Pupil != kNoPupil && wanted[r.Pupil])
      rowsOfPupil_[r.Pupil].push_back(int(i));
  for (std::size_t p = 0; p < wanted.size(); ++p) indexed_[p] = indexed_[p] || wanted[p];
}

void DiaryTableModel::TakeAppended(int source) {
  const DiarySource& s = library_.Source(source);
  // Fewer rows than were taken means the file's earlier rows are not the ones held, so nothing can
  // be continued.
  if (s.RowCount() < rowsTaken_[std::size_t(source)]) return Rebuild();
  // A set, because one pupil may have lost the pending row and gained several new ones, and should
  // be reported once.
  QSet<QString> touched;
  appended_.clear();
  appendGone_ = kNoPupil;
  // The pending line as it was goes; as it is now comes with the new rows.
  if (const int gone = pendingRow_[std::size_t(source)]; gone >= 0) {
    const auto inSorted = std::find(sorted_.begin(), sorted_.end(), gone);
    // Without a filter the view reads sorted_ itself, so the erase has to happen between
    // beginRemoveRows and endRemoveRows. With a filter sorted_ is not visible and is changed
    // quietly on the next lines, while view_ gets the announced removal, if the row was shown at
    // all.
    std::vector<int>& shown = whole_ ? sorted_ : view_;
    const auto at = whole_ ? inSorted : std::find(view_.begin(), view_.end(), gone);
    if (!whole_ && inSorted != sorted_.end()) sorted_.erase(inSorted);
    if (at != shown.end()) {
      const int row = int(at - shown.begin());
      beginRemoveRows({}, row, row);
      shown.erase(at);
      endRemoveRows();
    }
    if (const std::uint32_t pupil = rows_[std::size_t(gone)].Pupil; pupil != kNoPupil) {
      touched.insert(pupilKeys_[pupil]);
      appendGone_ = pupil;
      // It came last of the pupil's rows but for those after it in the file.
      if (pupil < indexed_.size() && indexed_[pupil]) {
        std::vector<int>& own = rowsOfPupil_[pupil];
        // Searched from the end, where the pending row is likely to be. std::next(it).base() is
        // the forward iterator to the element that the reverse iterator names.
        if (const auto it = std::find(own.rbegin(), own.rend(), gone); it != own.rend()) own.erase(std::next(it).base());
      }
    }
    // The entry is marked, not erased: erasing it would shift the ids of all later rows, which
    // sorted_, view_ and the pupils' lists hold.
    rows_[std::size_t(gone)].Source = -1;
    --live_;
  }
  const std::size_t first = rows_.size();
  const std::size_t known = pupilKeys_.size();
  AddRows(source, rowsTaken_[std::size_t(source)]);
  // A pupil first met now has no rows but these: her list is whole.
  rowsOfPupil_.resize(pupilKeys_.size());
  // Two steps on purpose: pupils known before but not yet covered get 0, and only those new in
  // this append get 1. With 3 entries, 5 known pupils and 2 new ones, entries 3 and 4 become 0,
  // and 5 and 6 become 1. A single resize to 1 would pass off empty lists of known pupils as
  // whole.
  indexed_.resize(known, 0);
  indexed_.resize(pupilKeys_.size(), 1);
  std::vector<int> added;
  for (std::size_t i = first; i < rows_.size(); ++i) {
    if (const std::uint32_t pupil = rows_[i].Pupil; pupil != kNoPupil) {
      touched.insert(pupilKeys_[pupil]);
      if (indexed_[pupil]) rowsOfPupil_[pupil].push_back(int(i));
    }
    added.push_back(int(i));
  }
  InsertInView(added);
  // Set before PupilsTouched goes out, so a slot that reads AppendedIds finds this append's rows,
  // already in their places in the view.
  appended_ = std::move(added);
  if (!touched.isEmpty()) emit PupilsTouched(QStringList(touched.begin(), touched.end()));
}

namespace {

// Appended rows that fall in at most this many places go in as inserted rows.
constexpr std::size_t kInsertedRuns = 4;

// Where each of `keyed` (in order) goes in `order`: before the row that
// index names, so that the places never go down.
template <typename Key, typename KeyAt>
std::vector<std::size_t> MergePlaces(const std::vector<int>& order, const std::vector<std::pair<Key, int>>& keyed,
                                     KeyAt keyAt) {
  std::vector<std::size_t> places;
  places.reserve(keyed.size());
  // The search resumes where the last one ended, which is right only because `keyed` ascends. Keys
  // 15, 25 and 26 going into 10, 20, 30 give the places 1, 2, 2.
  auto from = order.begin();
  for (const auto& [key, id] : keyed) {
    from = std::upper_bound(from, order.end(), key, [&keyAt](const Key& k, int i) { return k < keyAt(i); });
    places.push_back(std::size_t(from - order.begin()));
  }
  return places;
}

// The rows put in at their places in one pass from the end: every row moves
// once, however many come, and nothing is held twice.
void MergeAt(std::vector<int>& order, const std::vector<int>& ids, const std::vector<std::size_t>& places) {
  // Places refer to the order before anything is put in. For a, b, c with x at 1 and y at 2: c
  // moves to slot 4, y goes into slot 3, b moves to slot 2 and x goes into slot 1, giving a, x, b,
  // y, c.
  std::size_t end = order.size();
  order.resize(order.size() + ids.size());
  for (std::size_t k = ids.size(); k-- > 0;) {
    // The tail must move before the new id is written, or the id would overwrite a row not yet
    // moved. It moves by k + 1, the number of new rows that end up before it.
    std::move_backward(order.begin() + std::ptrdiff_t(places[k]), order.begin() + std::ptrdiff_t(end),
                       order.begin() + std::ptrdiff_t(places[k] + k + 1 + (end - places[k])));
    order[places[k] + k] = ids[k];
    end = places[k];
  }
}

}  // namespace

// Appended rows are sorted among themselves and merged into the order the
// rows have: every key differs (ties go by the file and the line), so the
// merge gives the order a whole sort would, at the cost of the new rows and
// one pass over the old.
void DiaryTableModel::InsertInView(const std::vector<int>& added) {
  if (added.empty()) return;
  // A new name or grade can shift the ranks, but the old ones keep their order among themselves,
  // so sorted_ is still in order under the new keys and can be merged into.
  PrepareSortKeys();
  std::vector<std::pair<SortKey, int>> keyed;
  keyed.reserve(added.size());
  for (int id : added) keyed.emplace_back(KeyOf(rows_[std::size_t(id)]), id);
  auto less = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The drill writes in time order: sorted by date, they mostly are already.
  if (!std::is_sorted(keyed.begin(), keyed.end(), less)) std::sort(keyed.begin(), keyed.end(), less);

  auto keyAt = [this](int i) { return KeyOf(rows_[std::size_t(i)]); };
  // With a filter, sorted_ still takes every added row, because a later change of filter is
  // answered from it without sorting. Only the rows that pass go on to view_.
  if (!whole_) {
    const std::vector<std::size_t> places = MergePlaces(sorted_, keyed, keyAt);
    std::vector<int> ids;
    for (const auto& k : keyed) ids.push_back(k.second);
    MergeAt(sorted_, ids, places);
    std::erase_if(keyed, [this](const auto& k) { return !Passes(rows_[std::size_t(k.second)]); });
  }
  std::vector<int>& shown = whole_ ? sorted_ : view_;
  const std::vector<std::size_t> places = MergePlaces(shown, keyed, keyAt);
  std::vector<int> ids;
  for (const auto& k : keyed) ids.push_back(k.second);
  // A few places (a line or two the drill wrote): rows inserted, which the
  // table lays out cheaply below the rows it shows. More (a file growing
  // fast, the rows spread over the sort): one change of the layout, in which
  // the view's selection and current row follow their rows.
  std::size_t runs = 0;
  // Counts the distinct places: 3, 3, 7 makes two runs.
  for (std::size_t k = 0; k < places.size(); ++k) runs += k == 0 || places[k] != places[k - 1];
  if (runs <= kInsertedRuns) {
    for (std::size_t k = 0; k < ids.size();) {
      std::size_t e = k + 1;
      while (e < ids.size() && places[e] == places[k]) ++e;
      // The k rows put in so far have pushed the place down. With places 3, 3, 7 the first run
      // takes rows 3 and 4, and the second goes in at 7 + 2 = 9.
      const int row = int(places[k] + k);
      beginInsertRows({}, row, row + int(e - k) - 1);
      shown.insert(shown.begin() + row, ids.begin() + std::ptrdiff_t(k), ids.begin() + std::ptrdiff_t(e));
      endInsertRows();
      k = e;
    }
    return;
  }
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Read after the signal, since a view may create persistent indexes in answer to it.
  const QModelIndexList before = persistentIndexList();
  // Must come before the new indexes are made: index() checks the row against rowCount and would
  // return an invalid index for rows beyond the old end.
  MergeAt(shown, ids, places);
  QModelIndexList after;
  for (const QModelIndex& i : before) {
    // An old row moves down by the number of places at or before it. With places 3, 3, 7 old row 5
    // becomes 7, and so does old row 3 become 5, because new rows go in before the row they name.
    const std::size_t row = std::size_t(i.row());
    after << index(int(row + std::size_t(std::upper_bound(places.begin(), places.end(), row) - places.begin())), i.column());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The order in sorted_ does not depend on the filter, so nothing is sorted here. A name of white
// space only gives an empty key and so filters nothing.
void DiaryTableModel::SetFilter(RowFilter filter) {
  beginResetModel();
  filter_ = std::move(filter);
  filterKey_ = NameKey(filter_.Name);
  ApplyFilter();
  endResetModel();
}

bool DiaryTableModel::Passes(const Row& r) const {
  if (r.Source < 0) return false;
  if (!filterKey_.isEmpty()) {
    if (r.Pupil != kNoPupil) {
      if (!pupilPasses_[r.Pupil]) return false;
    } else {
      // An unreadable line has no pupil, so its whole text is decoded and searched. This is done
      // per row, unlike the verdict per pupil above.
      const DiarySource& s = library_.Source(r.Source);
      const QString text = r.Index < 0 ? Q(s.Pending()->Text) : Q(quiz::DecodeDiaryBytes(s.LineBytes(r.Index)));
      if (!text.toCaseFolded().contains(filterKey_)) return false;
    }
  }
  if (filter_.From || filter_.To) {
    const std::optional<std::int64_t> when = WhenOf(r);
    if (!when) return false;
    // Both limits are compared by whole days, so a row written late on the last day still passes.
    const std::int64_t day = DayOfSeconds(*when);
    if (filter_.From && day < DayNumber(*filter_.From)) return false;
    if (filter_.To && day > DayNumber(*filter_.To)) return false;
  }
  return true;
}

void DiaryTableModel::ApplyFilterAndSort() {
  sorted_.clear();
  // Ids go in in the order they were read, which lets SortView find a date sort already done when
  // the files are in time order.
  sorted_.reserve(std::size_t(live_));
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Source >= 0) sorted_.push_back(int(i));
  SortView();
  ApplyFilter();
}

void DiaryTableModel::ApplyFilter() {
  // The filter is decided once a pupil, then the rows take it over, in the
  // order they are sorted in already.
  for (std::size_t p = 0; p < pupilKeys_.size(); ++p)
    pupilPasses_[p] = filterKey_.isEmpty() || pupilKeys_[p].contains(filterKey_);
  std::vector<int>().swap(view_);
  // When this is true view_ stays empty on purpose, so code that wants the shown rows must go
  // through View().
  whole_ = filterKey_.isEmpty() && !filter_.From && !filter_.To;
  if (whole_) return;
  view_.reserve(sorted_.size());
  for (int i : sorted_)
    if (Passes(rows_[std::size_t(i)])) view_.push_back(i);
}

void DiaryTableModel::PrepareSortKeys() {
  // Pupils by name as the locale sorts them, grades by their text, files by
  // their path: a place each, so that rows compare as numbers.
  std::vector<std::uint32_t> byName(pupilKeys_.size());
  for (std::uint32_t p = 0; p < byName.size(); ++p) byName[p] = p;
  std::sort(byName.begin(), byName.end(), [this](std::uint32_t a, std::uint32_t b) {
    const int c = pupilKeys_[a].localeAwareCompare(pupilKeys_[b]);
    // Different keys may compare equal in the locale. Without this second test their ranks could
    // swap from one call to the next, and the order InsertInView merges into would no longer hold.
    return c != 0 ? c < 0 : pupilKeys_[a] < pupilKeys_[b];
  });
  pupilRank_.assign(byName.size(), 0);
  // Turns the list round: if byName[0] is 2, then pupilRank_[2] is 0.
  for (std::size_t i = 0; i < byName.size(); ++i) pupilRank_[byName[i]] = int(i);

  // Gathered from all files, so that the same grade text gets the same rank although each file
  // numbers its grades itself.
  std::vector<QString> grades;
  for (int s = 0; s < library_.Count(); ++s) {
    const DiarySource& source = library_.Source(s);
    for (std::uint32_t g = 0; g < source.GradeCount(); ++g) grades.push_back(source.GradeText(g));
    if (source.Pending() && source.Pending()->Readable) grades.push_back(Q(source.Pending()->Grade));
  }
  std::sort(grades.begin(), grades.end());
  grades.erase(std::unique(grades.begin(), grades.end()), grades.end());
  auto rankOf = [&grades](const QString& g) { return int(std::lower_bound(grades.begin(), grades.end(), g) - grades.begin()); };
  gradeRank_.assign(std::size_t(library_.Count()), {});
  fileRank_.assign(std::size_t(library_.Count()), 0);
  for (int s = 0; s < library_.Count(); ++s) {
    const DiarySource& source = library_.Source(s);
    // Holds a rank for each of the file's grade numbers and one more for the pending line, 0 if
    // there is no readable one. KeyOf relies on that extra entry when it takes ranks.back().
    auto& ranks = gradeRank_[std::size_t(s)];
    for (std::uint32_t g = 0; g < source.GradeCount(); ++g) ranks.push_back(rankOf(source.GradeText(g)));
    // The pending line's grade last in the list.
    ranks.push_back(source.Pending() && source.Pending()->Readable ? rankOf(Q(source.Pending()->Grade)) : 0);
  }
  // A file's rank: how many paths sort before its own (equal paths share it).
  std::vector<QString> paths;
  paths.reserve(std::size_t(library_.Count()));
  for (int s = 0; s < library_.Count(); ++s) paths.push_back(library_.Source(s).Path());
  auto before = [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; };
  std::sort(paths.begin(), paths.end(), before);
  // Paths A, A, B give the ranks 0, 0, 2. Rows of files with equal ranks are then told apart by
  // InFile.
  for (int s = 0; s < library_.Count(); ++s)
    fileRank_[std::size_t(s)] = int(std::lower_bound(paths.begin(), paths.end(), library_.Source(s).Path(), before) - paths.begin());
}

DiaryTableModel::SortKey DiaryTableModel::KeyOf(const Row& r) const {
  const DiarySource& s = library_.Source(r.Source);
  const bool pending = r.Index < 0;
  const SourceRow* row = pending ? nullptr : &s.Row(r.Index);
  const quiz::DiaryEntry* entry = pending ? &*s.Pending() : nullptr;
  const bool readable = pending ? entry->Readable : row->Is(SourceRow::Readable);
  const int line = pending ? entry->Line : row->Line;
  // SortKey compares upwards only, so a descending sort negates or mirrors the value. InFile is
  // left as it is, so ties keep the files' order in both directions.
  const bool descending = sortOrder_ == Qt::DescendingOrder;
  // Rows without a value in the column (no readable date, no score) go last
  // either way.
  auto value = [descending](std::optional<std::int64_t> v) { return v ? (descending ? -*v : *v) : INT64_MAX; };
  SortKey key;
  // The file in the high 32 bits and the line in the low 32, so one comparison orders by file and
  // then by line.
  key.InFile = (std::int64_t(r.Source) << 32) | std::uint32_t(line);
  switch (sortColumn_) {
    case NameColumn: {
      if (!readable) {
        key.Value = INT64_MAX;
        break;
      }
      const std::optional<std::int64_t> when = WhenOf(r);
      // Descending mirrors the time instead of negating it, because a negative number would spoil
      // the rank's bits in the next step. The result stays below kWhenNone, so undated rows come
      // last within the pupil either way.
      const std::int64_t w = !when ? kWhenNone : descending ? kWhenNone - 1 - (*when + kWhenBias) : *when + kWhenBias;
      const std::int64_t rank = pupilRank_[r.Pupil];
      // The rank sits above the 42 time bits, so the name decides first and the time only within
      // one pupil. That leaves 21 bits below the sign, room for about two million pupils. With
      // three pupils, descending turns rank 0 into 2.
      key.Value = ((descending ? std::int64_t(pupilRank_.size()) - 1 - rank : rank) << kWhenBits) | w;
      break;
    }
    case ScoreColumn:
      key.Value = value(readable ? std::optional<std::int64_t>(pending ? entry->Score : row->Score) : std::nullopt);
      break;
    case GradeColumn: {
      const auto& ranks = gradeRank_[std::size_t(r.Source)];
      key.Value = value(readable ? std::optional<std::int64_t>(pending ? ranks.back() : ranks[row->Grade]) : std::nullopt);
      break;
    }
    case FileColumn: key.Value = value(fileRank_[std::size_t(r.Source)]); break;
    case LineColumn: key.Value = value(line); break;
    // The date and time columns both sort by the full moment, so sorting by time does not group
    // rows by hour of the day.
    default: key.Value = value(WhenOf(r)); break;
  }
  return key;
}

void DiaryTableModel::SortView() {
  // Done before the threads start: after this KeyOf only reads, so the parts may call it at once.
  PrepareSortKeys();
  const std::size_t n = sorted_.size(), parts = PartsFor(n, 50000);
  // A diary is written in time order: sorted by date, its rows mostly are
  // in order already, which a look at each pair tells without a copy of
  // them.
  std::vector<char> descends(parts, 0);
  ParallelFor(parts, [&](std::size_t k) {
    // Each part but the last reads one row into the next, so the pair across the border is
    // compared too. With 10 rows in 2 parts, the first looks at rows 0 to 5 and the second at 5 to
    // 9.
    const std::size_t from = n * k / parts, to = std::min(n, n * (k + 1) / parts + 1);
    if (from >= to) return;
    SortKey last = KeyOf(rows_[std::size_t(sorted_[from])]);
    for (std::size_t i = from + 1; i < to; ++i) {
      const SortKey key = KeyOf(rows_[std::size_t(sorted_[i])]);
      if (key < last) {
        descends[k] = 1;
        return;
      }
      last = key;
    }
  });
  if (std::find(descends.begin(), descends.end(), 1) == descends.end()) return;
  // Ties go by the file and the line, here as one number, a row's place in
  // the files' order: 16 bytes a row while sorting, not 24.
  std::vector<std::uint32_t> base(std::size_t(library_.Count()) + 1, 0);
  // A file gets one number more than it has rows, for its pending line. Files of 3 and 5 rows
  // start at 0 and 4, and the first one's pending line is 3.
  for (int f = 0; f < library_.Count(); ++f)
    base[std::size_t(f) + 1] = base[std::size_t(f)] + std::uint32_t(library_.Source(f).RowCount()) + 1;
  struct Keyed {
    std::int64_t Value;
    std::uint32_t Order;
    int Id;
  };
  std::vector<Keyed> keyed(n);
  ParallelFor(parts, [&](std::size_t k) {
    for (std::size_t i = n * k / parts; i < n * (k + 1) / parts; ++i) {
      const Row& r = rows_[std::size_t(sorted_[i])];
      const std::uint32_t inFile = std::uint32_t(r.Index >= 0 ? r.Index : library_.Source(r.Source).RowCount());
      // The parts write separate ranges of `keyed`, so no lock is needed.
      keyed[i] = {KeyOf(r).Value, base[std::size_t(r.Source)] + inFile, sorted_[i]};
    }
  });
  // No two rows share an Order, so the result is fully determined although std::sort is not
  // stable. Later appends depend on this being the order SortKey gives.
  std::sort(keyed.begin(), keyed.end(),
            [](const Keyed& a, const Keyed& b) { return a.Value != b.Value ? a.Value < b.Value : a.Order < b.Order; });
  for (std::size_t i = 0; i < n; ++i) sorted_[i] = keyed[i].Id;
}

void DiaryTableModel::sort(int column, Qt::SortOrder order) {
  // Qt's views pass -1 for no sort column; the present order is then kept.
  if (column < 0 || column >= ColumnCount) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<int> rowsBefore;
  // Rows are remembered by id, since their places are about to change and the ids are not.
  for (const QModelIndex& i : before) rowsBefore.push_back(View()[std::size_t(i.row())]);
  sortColumn_ = column;
  sortOrder_ = order;
  SortView();
  ApplyFilter();
  // The view's selection and current row follow their rows to their places.
  if (!before.isEmpty()) {
    // View() turned round, from id to place. Sorting leaves the filter and the rows alone, so
    // every id remembered above is found again and no -1 reaches index().
    std::vector<int> placeOf(rows_.size(), -1);
    for (std::size_t i = 0; i < View().size(); ++i) placeOf[std::size_t(View()[i])] = int(i);
    QModelIndexList after;
    for (std::size_t k = 0; k < std::size_t(before.size()); ++k)
      after << index(placeOf[std::size_t(rowsBefore[k])], before[qsizetype(k)].column());
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  ReturnFreedMemory();
}

// A table has no children, so a valid parent must give 0.
int DiaryTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(View().size()); }

int DiaryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

quiz::DiaryEntry DiaryTableModel::Entry(int row) const {
  const Row& r = RowAt(row);
  const DiarySource& s = library_.Source(r.Source);
  return r.Index < 0 ? *s.Pending() : s.Entry(r.Index);
}

bool DiaryTableModel::IsPending(int row) const { return RowAt(row).Index < 0; }

// Both rows must still be there: a gone pending row has no file to take its line from.
bool DiaryTableModel::FileOrderById(int idA, int idB) const {
  const Row& a = rows_[std::size_t(idA)];
  const Row& b = rows_[std::size_t(idB)];
  auto line = [this](const Row& r) {
    const DiarySource& s = library_.Source(r.Source);
    return r.Index < 0 ? s.Pending()->Line : s.Row(r.Index).Line;
  };
  return std::pair(a.Source, line(a)) < std::pair(b.Source, line(b));
}

QString DiaryTableModel::FilePath(int row) const { return library_.Source(RowAt(row).Source).Path(); }

const QString& DiaryTableModel::Key(int row) const {
  // A reference is returned, so the empty key for unreadable lines needs an object that outlives
  // the call.
  static const QString kNone;
  const std::uint32_t pupil = RowAt(row).Pupil;
  return pupil == kNoPupil ? kNone : pupilKeys_[pupil];
}

std::uint32_t DiaryTableModel::Pupil(int row) const { return RowAt(row).Pupil; }

int DiaryTableModel::Score(int row) const {
  const Row& r = RowAt(row);
  const DiarySource& s = library_.Source(r.Source);
  return r.Index < 0 ? s.Pending()->Score : s.Row(r.Index).Score;
}

std::optional<std::int64_t> DiaryTableModel::When(int row) const { return WhenOf(RowAt(row)); }

QString DiaryTableModel::NameById(int id) const {
  const Row& r = rows_[std::size_t(id)];
  const DiarySource& s = library_.Source(r.Source);
  if (r.Index < 0) return Q(s.Pending()->Name);
  return s.Row(r.Index).Is(SourceRow::Readable) ? s.NameText(s.Row(r.Index).Name) : QString();
}

DiaryTableModel::RowKind DiaryTableModel::Kind(int row) const {
  const Row& r = RowAt(row);
  const DiarySource& s = library_.Source(r.Source);
  if (r.Index < 0) {
    const quiz::DiaryEntry& e = *s.Pending();
    // An unreadable last line stays Pending even once it has settled. It becomes Unreadable only
    // when the file holds it as a complete row.
    if (!(e.Readable && s.PendingSettled())) return Pending;
    if (!e.Plausible) return Implausible;
    return e.KnownGrade ? Ordinary : UnknownGrade;
  }
  const SourceRow& sr = s.Row(r.Index);
  if (!sr.Is(SourceRow::Readable)) return Unreadable;
  if (!sr.Is(SourceRow::Plausible)) return Implausible;
  return sr.Is(SourceRow::KnownGrade) ? Ordinary : UnknownGrade;
}

bool DiaryTableModel::NoDate(int row) const {
  const Row& r = RowAt(row);
  return Readable(r) && !WhenOf(r);
}

bool DiaryTableModel::Counts(int row) const {
  const RowKind kind = Kind(row);
  return kind == Ordinary || kind == UnknownGrade;
}

QString DiaryTableModel::Text(int row, int column) const { return TextById(View()[std::size_t(row)], column); }

QString DiaryTableModel::TextById(int id, int column) const {
  const Row& r = rows_[std::size_t(id)];
  const DiarySource& s = library_.Source(r.Source);
  // These two columns come first because they have a value for unreadable and pending lines as
  // well.
  switch (column) {
    case FileColumn: return QDir::toNativeSeparators(s.Path());
    case LineColumn: return QString::number(r.Index < 0 ? s.Pending()->Line : s.Row(r.Index).Line);
    default: break;
  }
  if (r.Index < 0) {
    const quiz::DiaryEntry& e = *s.Pending();
    switch (column) {
      case DateColumn: return e.Readable ? Shown(e.Date) : QString();
      case TimeColumn: return e.Readable ? Shown(e.Time) : QString();
      case NameColumn: return e.Readable ? Shown(e.Name) : Shown(e.Text);
      // kScoreTooLarge marks a score whose number is not held in Score, so its digits are taken
      // from the line's text again. Other scores out of range are written from the number, with
      // the permitted range after them.
      case ScoreColumn: return !e.Readable ? QString() : InRange(e.Score) ? QString::number(e.Score) : QStringLiteral("%1 (вне 0–%2)").arg(e.Score == quiz::kScoreTooLarge ? ShownText(QStringView(quiz::SplitDiaryLine(e.Text)->ScoreDigits.data(), qsizetype(quiz::SplitDiaryLine(e.Text)->ScoreDigits.size()))) : QString::number(e.Score)).arg(quiz::kHighestScore);
      case GradeColumn:
        if (!e.Readable) return QStringLiteral("строка дописывается");
        // The mark goes on the grade only when the score itself is in range. Otherwise the score's
        // cell already carries one.
        return InRange(e.Score) && !e.Plausible ? Shown(e.Grade) + QStringLiteral(" (не по баллу)") : Shown(e.Grade);
      default: return {};
    }
  }
  const SourceRow& sr = s.Row(r.Index);
  const bool utf8 = sr.Is(SourceRow::Utf8);
  if (!sr.Is(SourceRow::Readable)) {
    // A line that cannot be read shows its text where the name stands.
    if (column == NameColumn) return ShownBytes(s.LineBytes(r.Index), utf8);
    return column == GradeColumn ? QStringLiteral("нечитаемая строка") : QString();
  }
  switch (column) {
    // SourceRow keeps no text for the date and time, so they are cut out of the line's bytes
    // whenever the cell is drawn.
    case DateColumn: return ShownBytes(DateAndTime(s.LineBytes(r.Index)).first, utf8);
    case TimeColumn: return ShownBytes(DateAndTime(s.LineBytes(r.Index)).second, utf8);
    case NameColumn: return Shown(s.NameText(sr.Name));
    case ScoreColumn:
      return InRange(sr.Score) ? QString::number(sr.Score) : QStringLiteral("%1 (вне 0–%2)").arg(sr.Score == quiz::kScoreTooLarge ? Shown(s.ScoreDigits(r.Index)) : QString::number(sr.Score)).arg(quiz::kHighestScore);
    case GradeColumn:
      if (InRange(sr.Score) && !sr.Is(SourceRow::Plausible)) return Shown(s.GradeText(sr.Grade)) + QStringLiteral(" (не по баллу)");
      return Shown(s.GradeText(sr.Grade));
    default: return {};
  }
}

QVariant DiaryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
  const int row = index.row();
  switch (role) {
    case Qt::DisplayRole:
      return Text(row, index.column());
    case KindRole:
      return int(Kind(row));
    case Qt::TextAlignmentRole:
      if (index.column() == ScoreColumn || index.column() == LineColumn)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::ForegroundRole:
      // Tested before the row's kind, because a row without a readable date may otherwise be
      // Ordinary and get no colour at all.
      if (index.column() == DateColumn && NoDate(row)) return QBrush(QColor(0xb0, 0x20, 0x20));
      switch (Kind(row)) {
        case Unreadable:
        case Implausible: return QBrush(QColor(0xb0, 0x20, 0x20));
        case Pending: return QBrush(QColor(0x70, 0x70, 0x70));
        case UnknownGrade:
          if (index.column() == GradeColumn) return QBrush(QColor(0xa0, 0x50, 0x00));
          return {};
        default: return {};
      }
    case Qt::FontRole:
      // A pending row is italic throughout, a row with an unknown grade only in the grade's cell.
      if (Kind(row) == Pending || (Kind(row) == UnknownGrade && index.column() == GradeColumn)) {
        QFont f;
        f.setItalic(true);
        return f;
      }
      return {};
    case Qt::ToolTipRole:
      if (index.column() == DateColumn && NoDate(row))
        return QStringLiteral("Дату нельзя прочитать: при сортировке по дате строка стоит в конце, на графике её нет");
      switch (Kind(row)) {
        case Unreadable: return QStringLiteral("Строку нельзя прочитать как запись дневника");
        case Implausible:
          return QStringLiteral("Такого балла или такой оценки за этот балл программа не ставит: строка показана, "
                                "но не входит в сводку и графики");
        case Pending: return QStringLiteral("Последняя строка файла ещё без конца строки: она дописывается");
        case UnknownGrade:
          return index.column() == GradeColumn ? QStringLiteral("Такой оценки программа не ставит: записано как есть")
                                               : QVariant();
        default: return {};
      }
    default:
      return {};
  }
}

QVariant DiaryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row headers and the other roles are left to Qt, which numbers the rows by default.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  // The order must follow the Column enum, since the section number is the index; a new column
  // needs its name at the same place.
  static const char16_t* const names[] = {u"Дата", u"Время", u"Имя", u"Балл", u"Оценка", u"Файл", u"Строка"};
  if (section < 0 || section >= ColumnCount) return {};
  return QString::fromUtf16(names[section]);
}

}  // namespace viewer
