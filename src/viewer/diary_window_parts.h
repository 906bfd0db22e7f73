// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the viewer window's two source files share: its dialogs' options,
// the date format of its date boxes and report, and a run's day.

#include <QDate>
#include <QFileDialog>
#include <QString>

#include <cstdint>

namespace viewer {

// The viewer's own dialogs rather than the desktop's, so that they speak
// Russian (Qt's translations) whatever language the desktop has.
inline constexpr QFileDialog::Options kDialogOptions = QFileDialog::DontUseNativeDialog;
inline const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// The day of a run, from its time in seconds since 1970.
inline QDate DayOf(std::int64_t writtenSeconds) { return QDate(1970, 1, 1).addDays(writtenSeconds / 86400); }

}  // namespace viewer
