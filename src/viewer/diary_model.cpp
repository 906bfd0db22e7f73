// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_model.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFont>

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "quiz/grading.h"
#include "viewer/diary_library.h"

namespace viewer {
namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// A field as a cell shows it: its first kCellChars characters (a surrogate
// pair kept whole) and «…», so that nothing past them is converted,
// measured or drawn.
QString Shown(std::u16string_view s) {
  if (s.size() <= std::size_t(kCellChars)) return QString::fromUtf16(s.data(), qsizetype(s.size()));
  std::size_t n = kCellChars;
  if (s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return QString::fromUtf16(s.data(), qsizetype(n)) + QChar(0x2026);
}

bool InRange(int score) { return score >= 0 && score <= quiz::kHighestScore; }

// Days since 1970-01-01 of a row's written date.
std::optional<std::int64_t> DayOf(const quiz::DiaryEntry& e) {
  if (!e.When) return std::nullopt;
  const std::int64_t s = *e.When;
  return s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
}

std::int64_t DayNumber(const QDate& d) { return QDate(1970, 1, 1).daysTo(d); }

}  // namespace

QString NameKey(const QString& name) { return name.simplified().toCaseFolded(); }

DiaryTableModel::DiaryTableModel(const DiaryLibrary& library, QObject* parent)
    : QAbstractTableModel(parent), library_(library) {}

const quiz::DiaryEntry& DiaryTableModel::EntryOf(const Row& r) const {
  const DiarySource& s = library_.Source(r.Source);
  return r.Entry < 0 ? *s.Pending() : s.Entries()[std::size_t(r.Entry)];
}

void DiaryTableModel::Rebuild() {
  beginResetModel();
  rows_.clear();
  // A class has few names and many runs: each name's key is made once, and
  // the rows share it.
  std::unordered_map<std::u16string_view, QString> keys;
  auto keyOf = [&keys](const quiz::DiaryEntry& e) {
    if (!e.Readable) return QString();
    auto [it, added] = keys.try_emplace(e.Name);
    if (added) it->second = NameKey(Q(e.Name));
    return it->second;
  };
  for (int s = 0; s < library_.Count(); ++s) {
    const DiarySource& source = library_.Source(s);
    rows_.reserve(rows_.size() + source.Entries().size() + 1);
    const auto& entries = source.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) rows_.push_back(Row{s, int(i), keyOf(entries[i])});
    if (source.Pending()) rows_.push_back(Row{s, -1, keyOf(*source.Pending())});
  }
  ApplyFilterAndSort();
  endResetModel();
}

void DiaryTableModel::SetFilter(RowFilter filter) {
  beginResetModel();
  filter_ = std::move(filter);
  filterKey_ = NameKey(filter_.Name);
  ApplyFilterAndSort();
  endResetModel();
}

bool DiaryTableModel::Passes(const Row& r) const {
  const quiz::DiaryEntry& e = EntryOf(r);
  if (!filterKey_.isEmpty()) {
    if (e.Readable) {
      if (!r.Key.contains(filterKey_)) return false;
    } else if (!Q(e.Text).toCaseFolded().contains(filterKey_)) {
      return false;
    }
  }
  if (filter_.From || filter_.To) {
    const std::optional<std::int64_t> day = DayOf(e);
    if (!day) return false;
    if (filter_.From && *day < DayNumber(*filter_.From)) return false;
    if (filter_.To && *day > DayNumber(*filter_.To)) return false;
  }
  return true;
}

void DiaryTableModel::ApplyFilterAndSort() {
  view_.clear();
  view_.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (Passes(rows_[i])) view_.push_back(int(i));

  // Rows keep their files' order where the sort column ties; rows without a
  // value in the column (no readable date, no score) go last either way.
  auto fileOrder = [this](int a, int b) { return InFileOrder(rows_[std::size_t(a)], rows_[std::size_t(b)]); };
  const bool descending = sortOrder_ == Qt::DescendingOrder;
  auto byOptional = [&](auto key) {
    return [&, key](int a, int b) {
      const auto ka = key(rows_[std::size_t(a)]);
      const auto kb = key(rows_[std::size_t(b)]);
      if (ka.has_value() != kb.has_value()) return ka.has_value();
      if (ka && *ka != *kb) return descending ? *kb < *ka : *ka < *kb;
      return fileOrder(a, b);
    };
  };
  auto byText = [&](auto key) {
    return [&, key](int a, int b) {
      const int c = QString::compare(key(rows_[std::size_t(a)]), key(rows_[std::size_t(b)]));
      if (c != 0) return descending ? c > 0 : c < 0;
      return fileOrder(a, b);
    };
  };
  auto when = [this](const Row& r) { return EntryOf(r).When; };
  switch (sortColumn_) {
    case DateColumn:
    case TimeColumn:
      std::stable_sort(view_.begin(), view_.end(), byOptional(when));
      break;
    case NameColumn:
      std::stable_sort(view_.begin(), view_.end(), [&](int a, int b) {
        const Row& x = rows_[std::size_t(a)];
        const Row& y = rows_[std::size_t(b)];
        const bool rx = EntryOf(x).Readable, ry = EntryOf(y).Readable;
        if (rx != ry) return rx;
        const int c = x.Key.localeAwareCompare(y.Key);
        if (c != 0) return descending ? c > 0 : c < 0;
        return byOptional(when)(a, b);
      });
      break;
    case ScoreColumn:
      std::stable_sort(view_.begin(), view_.end(), byOptional([this](const Row& r) {
        const quiz::DiaryEntry& e = EntryOf(r);
        return e.Readable ? std::optional<int>(e.Score) : std::nullopt;
      }));
      break;
    case GradeColumn:
      std::stable_sort(view_.begin(), view_.end(), byOptional([this](const Row& r) {
        const quiz::DiaryEntry& e = EntryOf(r);
        return e.Readable ? std::optional<std::u16string_view>(e.Grade) : std::nullopt;
      }));
      break;
    case FileColumn:
      std::stable_sort(view_.begin(), view_.end(),
                       byText([this](const Row& r) { return library_.Source(r.Source).Path(); }));
      break;
    case LineColumn:
      std::stable_sort(view_.begin(), view_.end(),
                       byOptional([this](const Row& r) { return std::optional<int>(EntryOf(r).Line); }));
      break;
    default:
      break;
  }
}

void DiaryTableModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= ColumnCount) return;
  emit layoutAboutToBeChanged();
  sortColumn_ = column;
  sortOrder_ = order;
  ApplyFilterAndSort();
  emit layoutChanged();
}

int DiaryTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(view_.size()); }

int DiaryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

const quiz::DiaryEntry& DiaryTableModel::Entry(int row) const { return EntryOf(rows_[std::size_t(view_[std::size_t(row)])]); }

bool DiaryTableModel::IsPending(int row) const { return rows_[std::size_t(view_[std::size_t(row)])].Entry < 0; }

bool DiaryTableModel::InFileOrder(const Row& x, const Row& y) const {
  return std::tuple(x.Source, EntryOf(x).Line) < std::tuple(y.Source, EntryOf(y).Line);
}

bool DiaryTableModel::FileOrder(int rowA, int rowB) const {
  return InFileOrder(rows_[std::size_t(view_[std::size_t(rowA)])], rows_[std::size_t(view_[std::size_t(rowB)])]);
}

QString DiaryTableModel::FilePath(int row) const {
  return library_.Source(rows_[std::size_t(view_[std::size_t(row)])].Source).Path();
}

const QString& DiaryTableModel::Key(int row) const { return rows_[std::size_t(view_[std::size_t(row)])].Key; }

DiaryTableModel::RowKind DiaryTableModel::Kind(int row) const {
  const Row& r = rows_[std::size_t(view_[std::size_t(row)])];
  const quiz::DiaryEntry& e = EntryOf(r);
  if (r.Entry < 0 && !(e.Readable && library_.Source(r.Source).PendingSettled())) return Pending;
  if (!e.Readable) return Unreadable;
  if (!e.Plausible) return Implausible;
  return e.KnownGrade ? Ordinary : UnknownGrade;
}

bool DiaryTableModel::NoDate(int row) const {
  const quiz::DiaryEntry& e = Entry(row);
  return e.Readable && !e.When;
}

bool DiaryTableModel::Counts(int row) const {
  const RowKind kind = Kind(row);
  return kind == Ordinary || kind == UnknownGrade;
}

QString DiaryTableModel::Text(int row, int column) const {
  const quiz::DiaryEntry& e = Entry(row);
  switch (column) {
    case DateColumn: return e.Readable ? Shown(e.Date) : QString();
    case TimeColumn: return e.Readable ? Shown(e.Time) : QString();
    // A line that cannot be read shows its text where the name stands.
    case NameColumn: return e.Readable ? Shown(e.Name) : Shown(e.Text);
    case ScoreColumn:
      if (!e.Readable) return QString();
      return InRange(e.Score) ? QString::number(e.Score) : QStringLiteral("%1 (вне 0–%2)").arg(e.Score).arg(quiz::kHighestScore);
    case GradeColumn:
      if (IsPending(row) && !e.Readable) return QStringLiteral("строка дописывается");
      if (!e.Readable) return QStringLiteral("нечитаемая строка");
      if (InRange(e.Score) && !e.Plausible) return Shown(e.Grade) + QStringLiteral(" (не по баллу)");
      return Shown(e.Grade);
    case FileColumn: return QDir::toNativeSeparators(FilePath(row));
    case LineColumn: return QString::number(e.Line);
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
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  static const char16_t* const names[] = {u"Дата", u"Время", u"Имя", u"Балл", u"Оценка", u"Файл", u"Строка"};
  if (section < 0 || section >= ColumnCount) return {};
  return QString::fromUtf16(names[section]);
}

}  // namespace viewer
