// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Windows-1251, the single-byte Cyrillic code page of the diary file, by table,
// and the building of one diary line.

#include <optional>
#include <string>
#include <string_view>

namespace quiz {

// The byte for a UTF-16 code unit, or nothing when the code page lacks it
// (0x98 is unassigned; surrogates never map).
std::optional<unsigned char> ToCp1251(char16_t c);
bool CanEncodeCp1251(char16_t c);

// Every unit in its byte; one the code page lacks becomes '?'.
std::string EncodeCp1251(std::u16string_view text);
std::u16string DecodeCp1251(std::string_view bytes);

// Control characters (below 32, and 127) become spaces, so a name can never
// break the one-line form of the diary or carry a Ctrl+Z into it.
std::u16string FlattenControls(std::u16string_view text);

// "date; time; name, score line. grade" in Windows-1251, ended by CR LF.
std::string DiaryLine(std::u16string_view date, std::u16string_view time,
                      std::u16string_view name, std::u16string_view scoreLine,
                      std::u16string_view grade);

}  // namespace quiz
