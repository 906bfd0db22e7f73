// Fuzz target: the answer conversion against a reference of its rules.
// Leading spaces, then an optional sign and decimal digits, or "$", "x", "X",
// "0x" or "0X" and hexadecimal digits; nothing else; the value within 32 bits.
// Every value the conversion accepts prints and converts back to itself.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "vcl/sysutils.h"

namespace {

std::optional<std::int64_t> Reference(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  const QString rest = s.mid(i);
  if (rest.isEmpty()) return std::nullopt;
  auto digits = [](const QString& d, int base) -> std::optional<std::int64_t> {
    if (d.isEmpty()) return std::nullopt;
    std::int64_t v = 0;
    for (QChar c : d) {
      const int x = c >= u'0' && c <= u'9'                ? c.unicode() - u'0'
                    : base == 16 && c >= u'a' && c <= u'f' ? c.unicode() - u'a' + 10
                    : base == 16 && c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                                                           : -1;
      if (x < 0) return std::nullopt;
      v = v * base + x;
      if (v > (std::int64_t{1} << 33)) v = std::int64_t{1} << 33;  // far out of range stays out
    }
    return v;
  };
  std::optional<std::int64_t> v;
  for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
    if (rest.startsWith(QLatin1String(prefix))) {
      v = digits(rest.mid(static_cast<qsizetype>(std::strlen(prefix))), 16);
      if (v && *v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
      return v;
    }
  }
  const bool negative = rest.startsWith(u'-');
  v = digits(rest.startsWith(u'-') || rest.startsWith(u'+') ? rest.mid(1) : rest, 10);
  if (!v) return std::nullopt;
  const std::int64_t value = negative ? -*v : *v;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both readings of the bytes: as UTF-8 text and as UTF-16 code units.
  const QString texts[] = {
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
      QString::fromUtf16(reinterpret_cast<const char16_t*>(data), static_cast<qsizetype>(size / 2)),
  };
  for (const QString& text : texts) {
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
        if (!e.Message().contains(text)) std::abort();
      }
    }
  }
  return 0;
}
