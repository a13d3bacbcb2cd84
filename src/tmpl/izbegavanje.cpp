// The escapers, one per context, and the conversions of a json value to text.

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "model/tekst.h"
#include "tmpl/unutrasnje.h"

namespace kalmo::tmpl {

json PouzdanHTML(std::string html) {
  return json::binary(json::binary_t::container_type(html.begin(), html.end()), detalj::kPodtipHTML);
}

json PouzdanURL(std::string url) {
  return json::binary(json::binary_t::container_type(url.begin(), url.end()), detalj::kPodtipURL);
}

}  // namespace kalmo::tmpl

namespace kalmo::tmpl::detalj {

bool JePouzdan(const json& v, std::uint64_t podtip) {
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == podtip;
}

namespace {

constexpr char kHeks[] = "0123456789ABCDEF";

void UEscape(std::uint32_t cp, std::string& izlaz) {
  char buf[6] = {'\\', 'u', kHeks[(cp >> 12) & 0xF], kHeks[(cp >> 8) & 0xF], kHeks[(cp >> 4) & 0xF], kHeks[cp & 0xF]};
  izlaz.append(buf, 6);
}

// A JSON string body. "<", ">" and "&" become \u escapes so that no "</script>" or "<!--" can
// form, U+2028 and U+2029 because older engines end a line there, invalid UTF-8 becomes U+FFFD.
void JSONNiska(std::string_view s, std::string& izlaz) {
  izlaz += '"';
  std::size_t pocetak = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    const char* zamena = nullptr;
    std::uint32_t cp = 0;
    std::size_t n = 1;
    if (c >= 0x80) {
      n = DuzinaUTF8(s, i, cp);
      if (n != 0 && cp != 0x2028 && cp != 0x2029) {
        i += n;
        continue;
      }
      if (n == 0) {
        n = 1;
        cp = 0xFFFD;
      }
    } else if (c == '"') {
      zamena = "\\\"";
    } else if (c == '\\') {
      zamena = "\\\\";
    } else if (c == '\n') {
      zamena = "\\n";
    } else if (c == '\r') {
      zamena = "\\r";
    } else if (c == '\t') {
      zamena = "\\t";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
      cp = c;
    } else {
      ++i;
      continue;
    }
    izlaz.append(s.data() + pocetak, i - pocetak);
    if (zamena != nullptr) {
      izlaz += zamena;
    } else {
      UEscape(cp, izlaz);
    }
    i += n;
    pocetak = i;
  }
  izlaz.append(s.data() + pocetak, s.size() - pocetak);
  izlaz += '"';
}

void Broj(double d, std::string& izlaz) {
  char buf[64];
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
    izlaz.append(buf, r.ptr);
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  izlaz.append(buf, r.ptr);
}

template <class T>
void Ceo(T v, std::string& izlaz) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  izlaz.append(buf, r.ptr);
}

std::string_view Bajtovi(const json& v) {
  const auto& b = v.get_binary();
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

void JSLiteralBezRazmaka(const json& v, std::string& izlaz) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded: izlaz += "null"; break;
    case json::value_t::boolean: izlaz += v.get<bool>() ? "true" : "false"; break;
    case json::value_t::number_integer: Ceo(v.get<std::int64_t>(), izlaz); break;
    case json::value_t::number_unsigned: Ceo(v.get<std::uint64_t>(), izlaz); break;
    case json::value_t::number_float: {
      double d = v.get<double>();
      if (!std::isfinite(d)) {
        izlaz += "null";
      } else {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        izlaz.append(buf, r.ptr);
      }
      break;
    }
    case json::value_t::string: JSONNiska(v.get_ref<const std::string&>(), izlaz); break;
    case json::value_t::binary: JSONNiska(Bajtovi(v), izlaz); break;
    case json::value_t::array: {
      izlaz += '[';
      bool prvi = true;
      for (const json& e : v) {
        if (!prvi) izlaz += ',';
        prvi = false;
        JSLiteralBezRazmaka(e, izlaz);
      }
      izlaz += ']';
      break;
    }
    case json::value_t::object: {
      izlaz += '{';
      bool prvi = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!prvi) izlaz += ',';
        prvi = false;
        JSONNiska(it.key(), izlaz);
        izlaz += ':';
        JSLiteralBezRazmaka(it.value(), izlaz);
      }
      izlaz += '}';
      break;
    }
  }
}

bool NerezervisanURL(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void ProcenatKod(unsigned char c, std::string& izlaz) {
  izlaz += '%';
  izlaz += kHeks[c >> 4];
  izlaz += kHeks[c & 0xF];
}

// The non-ASCII character at s[i]: copied when it is valid UTF-8, else (an invalid byte, or with
// `i_linije` U+2028 and U+2029, which end a line in older script engines) written by `escape`
// with its code point, U+FFFD for an invalid byte. Returns the bytes read.
template <class Escape>
std::size_t NeASCII(std::string_view s, std::size_t i, std::string& izlaz, bool i_linije, Escape escape) {
  std::uint32_t cp = 0;
  std::size_t n = DuzinaUTF8(s, i, cp);
  if (n == 0) {
    escape(0xFFFD);
    return 1;
  }
  if (i_linije && (cp == 0x2028 || cp == 0x2029)) {
    escape(cp);
  } else {
    izlaz.append(s.data() + i, n);
  }
  return n;
}

constexpr std::string_view kNebezbedanURL = "about:invalid#nebezbedno";
constexpr std::string_view kNebezbedanCSS = "nebezbedno";

}  // namespace

void EscapeHTML(std::string_view s, std::string& izlaz) {
  static constexpr auto kPoseban = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'&', '<', '>', '"', '\'', '\0'}) t[c] = true;
    return t;
  }();
  const std::size_t n = s.size();
  std::size_t pocetak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!kPoseban[static_cast<unsigned char>(s[i])]) continue;
    izlaz.append(s.data() + pocetak, i - pocetak);
    switch (s[i]) {
      case '&': izlaz += "&amp;"; break;
      case '<': izlaz += "&lt;"; break;
      case '>': izlaz += "&gt;"; break;
      case '"': izlaz += "&#34;"; break;
      case '\'': izlaz += "&#39;"; break;
      default: izlaz += "\xEF\xBF\xBD"; break;  // NUL
    }
    pocetak = i + 1;
  }
  izlaz.append(s.data() + pocetak, n - pocetak);
}

// Inside a JavaScript string: everything but letters, digits and a few plain marks becomes a
// \u escape, so the text stays inert even if the surrounding code was misread.
void EscapeJSNiska(std::string_view s, std::string& izlaz) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      i += NeASCII(s, i, izlaz, true, [&](std::uint32_t cp) { UEscape(cp, izlaz); });
      continue;
    }
    if (NerezervisanURL(c) && c != '~') {
      izlaz += static_cast<char>(c);
    } else if (c == ' ' || c == ',' || c == ':') {
      izlaz += static_cast<char>(c);
    } else {
      UEscape(c, izlaz);
    }
    ++i;
  }
}

// Inside a CSS string or url(): CSS escapes ("\3c ") for anything that could end the string,
// the declaration or the style element.
void EscapeCSSNiska(std::string_view s, std::string& izlaz) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      i += NeASCII(s, i, izlaz, false, [&](std::uint32_t) { izlaz += "\\fffd "; });
      continue;
    }
    if (NerezervisanURL(c) || std::strchr("/:?=&%#+,", c) != nullptr) {
      if (c != 0) {
        izlaz += static_cast<char>(c);
        ++i;
        continue;
      }
    }
    izlaz += '\\';
    if (c == 0) {
      izlaz += "fffd";
    } else {
      if (c >= 0x10) izlaz += static_cast<char>(kHeks[c >> 4] | 0x20);
      izlaz += static_cast<char>(kHeks[c & 0xF] | 0x20);
    }
    izlaz += ' ';
    ++i;
  }
}

// A bare CSS value (a colour, a length, a keyword): only characters that cannot open a
// function, a string, a comment, a block or a new declaration pass; anything else is replaced.
void FiltrirajCSS(std::string_view s, std::string& izlaz) {
  for (unsigned char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
              std::strchr(" #%.,+-_", c) != nullptr;
    if (!ok || c == 0) {
      izlaz += kNebezbedanCSS;
      return;
    }
  }
  izlaz.append(s);
}

void NormalizujURL(std::string_view s, std::string& izlaz, bool i_dvotacku) {
  for (unsigned char c : s) {
    if (NerezervisanURL(c) || (std::strchr("!#$&*+,/;=?@[]%", c) != nullptr && c != 0) || (c == ':' && !i_dvotacku)) {
      izlaz += static_cast<char>(c);
    } else {
      ProcenatKod(c, izlaz);
    }
  }
}

void KodirajURL(std::string_view s, std::string& izlaz) {
  for (unsigned char c : s) {
    if (NerezervisanURL(c)) {
      izlaz += static_cast<char>(c);
    } else {
      ProcenatKod(c, izlaz);
    }
  }
}

// At the start of a URL only http, https, mailto, tel or a relative address may stand. The
// scheme is read the way a browser reads it: leading spaces and control characters dropped,
// tabs and newlines ignored anywhere.
void FiltrirajURL(std::string_view s, std::string& izlaz) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
  std::string sema;
  bool ima_semu = false;
  for (std::size_t k = i; k < s.size(); ++k) {
    char c = s[k];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '/' || c == '?' || c == '#') break;
    if (c == ':') {
      ima_semu = true;
      break;
    }
    sema += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (ima_semu && sema != "http" && sema != "https" && sema != "mailto" && sema != "tel") {
    izlaz += kNebezbedanURL;
    return;
  }
  NormalizujURL(s, izlaz);
}

void JSLiteral(const json& v, std::string& izlaz) {
  // Spaces keep a value from joining the code around it ("a-{{ -1 }}" must not become "a--1").
  izlaz += ' ';
  JSLiteralBezRazmaka(v, izlaz);
  izlaz += ' ';
}

std::string_view KaoTekst(const json& v, std::string& pomocni) {
  switch (v.type()) {
    case json::value_t::string: return v.get_ref<const std::string&>();
    case json::value_t::binary: return Bajtovi(v);
    case json::value_t::null:
    case json::value_t::discarded: return {};
    case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    default: break;
  }
  pomocni.clear();
  switch (v.type()) {
    case json::value_t::number_integer: Ceo(v.get<std::int64_t>(), pomocni); break;
    case json::value_t::number_unsigned: Ceo(v.get<std::uint64_t>(), pomocni); break;
    case json::value_t::number_float: Broj(v.get<double>(), pomocni); break;
    default: JSLiteralBezRazmaka(v, pomocni); break;
  }
  return pomocni;
}

}  // namespace kalmo::tmpl::detalj
