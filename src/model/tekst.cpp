/*
 * Decodes UTF-8 one sequence at a time and uses that to quote text for error messages, and
 * separately percent-encodes bytes for URLs. Navodnici keeps valid multi-byte sequences as they
 * are and escapes everything else byte by byte, while ProcentnoKodiraj ignores UTF-8 and encodes
 * each non-unreserved byte on its own.
 */
#include "model/tekst.h"

#include <cstdio>

namespace kalmo {

std::size_t DuzinaUTF8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  // The caller must pass i < s.size(); only the continuation bytes are bounds-checked below.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  // C0 and C1 can only start overlong two-byte forms, and F5 and above would pass U+10FFFF, so
  // they give 0, as does a stray continuation byte (80–BF).
  std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Example: E0 80 80 decodes to 0 and is rejected as overlong; ED A0 80 decodes to D800, a
  // surrogate, and is rejected too.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

std::string Navodnici(std::string_view s) {
  std::string r = "\"";
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::uint32_t cp = 0;
      // An invalid byte at or above 0x80 falls through to the switch, where the default branch
      // writes it as \xNN, so a lone FF becomes \xff.
      if (std::size_t n = DuzinaUTF8(s, i, cp); n != 0) {
        r.append(s.data() + i, n);
        i += n;
        continue;
      }
    }
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        // DEL (0x7F) is escaped along with the C0 controls.
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          r += buf;
        } else {
          r += static_cast<char>(c);
        }
    }
    ++i;
  }
  return r + "\"";
}

std::string ProcentnoKodiraj(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace kalmo
