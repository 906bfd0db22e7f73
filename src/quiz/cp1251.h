// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Windows-1251, the single-byte Cyrillic code page of the diary file, by table.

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

}  // namespace quiz
