// SPDX-License-Identifier: GPL-3.0-or-later
#include "quiz/cp1251.h"

#include <array>

namespace quiz {

namespace {
// Unicode for the bytes 0x80-0xBF; 0 marks the one unassigned byte (0x98).
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};
}  // namespace

// Three ranges: ASCII maps to itself, the letters from U+0410 to U+044F lie in one run from 0xC0,
// and the rest is searched for in kHigh. U+0428 gives 0x18 + 0xC0 = 0xD8; U+0401 is found at index
// 40 and gives 0xA8.
std::optional<unsigned char> ToCp1251(char16_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<unsigned char>(c - 0x0410 + 0xC0);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

bool CanEncodeCp1251(char16_t c) { return ToCp1251(c).has_value(); }

std::string EncodeCp1251(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // One byte per code unit, so a character written as a surrogate pair becomes two question marks.
  for (char16_t c : text) out.push_back(static_cast<char>(ToCp1251(c).value_or('?')));
  return out;
}

std::u16string DecodeCp1251(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the ASCII test below
    // without this cast.
    const auto b = static_cast<unsigned char>(ch);
    // The inverse of ToCp1251, except that the unassigned byte 0x98 becomes U+FFFD, which would
    // encode back as '?'.
    if (b < 0x80) out.push_back(b);
    else if (b >= 0xC0) out.push_back(static_cast<char16_t>(0x0410 + (b - 0xC0)));
    else out.push_back(kHigh[b - 0x80] ? kHigh[b - 0x80] : u'\uFFFD');
  }
  return out;
}

}  // namespace quiz
