// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The windows' text type is QString, the system library's std::u16string.
// Both hold UTF-16, so passing text between them only relabels the same code
// units; these helpers do that, and give the conversion its QString face.

#include <QString>

#include <cstdint>
#include <string_view>

#include "sys/sysutils.h"

inline QString QStr(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
inline std::u16string_view U16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<std::size_t>(text.size())};
}

inline std::int32_t StrToInt(const QString& text) { return StrToInt(U16(text)); }
