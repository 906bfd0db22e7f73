// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the answer conversion against a reference of its rules.
// Leading spaces, then an optional sign and decimal digits, or "$", "x", "X",
// "0x" or "0X" and hexadecimal digits; nothing else; the value within 32 bits.
// Every value the conversion accepts prints and converts back to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "sys/sysutils.h"

namespace {

std::optional<std::int64_t> Reference(std::u16string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  const std::u16string_view rest = s.substr(i);
  if (rest.empty()) return std::nullopt;
  auto digits = [](std::u16string_view d, int base) -> std::optional<std::int64_t> {
    if (d.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char16_t c : d) {
      const int x = c >= u'0' && c <= u'9'                ? c - u'0'
                    : base == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : base == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                           : -1;
      if (x < 0) return std::nullopt;
      v = v * base + x;
      if (v > (std::int64_t{1} << 33)) v = std::int64_t{1} << 33;  // far out of range stays out
    }
    return v;
  };
  std::optional<std::int64_t> v;
  for (std::u16string_view prefix : {u"0x", u"0X", u"$", u"x", u"X"}) {
    if (rest.starts_with(prefix)) {
      v = digits(rest.substr(prefix.size()), 16);
      if (v && *v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
      return v;
    }
  }
  const bool negative = rest.starts_with(u'-');
  v = digits(rest.starts_with(u'-') || rest.starts_with(u'+') ? rest.substr(1) : rest, 10);
  if (!v) return std::nullopt;
  const std::int64_t value = negative ? -*v : *v;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both readings of the bytes: as UTF-8 text and as UTF-16 code units.
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  const std::u16string texts[] = {
      FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)),
      units,
  };
  for (const std::u16string& text : texts) {
    const std::optional<std::int32_t> got = TryStrToInt(text);
    const std::optional<std::int64_t> want = Reference(text);
    if (got.has_value() != want.has_value()) std::abort();
    if (got && *got != *want) std::abort();
    if (got && TryStrToInt(IntToStr(*got)) != got) std::abort();
    if (!got) {
      try {
        StrToInt(text);
        std::abort();
      } catch (const EConvertError& e) {
        // The message quotes the text, or its first 64 characters when it is longer.
        const std::u16string quoted = text.size() <= 64 ? text : text.substr(0, 32);
        if (e.Message().find(quoted) == std::u16string::npos) std::abort();
      }
    }
  }
  return 0;
}
