// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the diary line and its encoding. Whatever the five fields
// hold, the result is exactly one line: one byte per character plus the
// separators, CR LF only at its end, never a Ctrl+Z; and text made of
// characters that Windows-1251 holds decodes back to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "quiz/cp1251.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as UTF-16 code units, cut into five fields at each U+FFFF.
  std::vector<std::u16string> fields(1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0xFFFF && fields.size() < 5) fields.emplace_back();
    else fields.back().push_back(c);
  }
  fields.resize(5);
  const std::string line = quiz::DiaryLine(fields[0], fields[1], fields[2], fields[3], fields[4]);

  std::size_t chars = 0;
  for (const auto& f : fields) chars += f.size();
  if (line.size() != chars + 2 + 2 + 2 + 2 + 2) std::abort();  // "; " "; " ", " ". " and CR LF
  if (line.compare(line.size() - 2, 2, "\r\n") != 0) std::abort();
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == '\r' || b == '\n' || b == 26 || b < 0x20 || b == 0x7F) std::abort();
  }

  std::u16string encodable;
  for (char16_t c : fields[2])
    if (quiz::CanEncodeCp1251(c)) encodable.push_back(c);
  if (quiz::DecodeCp1251(quiz::EncodeCp1251(encodable)) != encodable) std::abort();
  return 0;
}
