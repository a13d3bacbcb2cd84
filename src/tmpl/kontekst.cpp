// The HTML context tracker: follows literal template text the way a browser reads it, just far
// enough to know, at every {{ }}, whether the value lands in element text, an attribute, a URL,
// a script or a style sheet, and so how it must be escaped.

#include <algorithm>
#include <cstring>

#include "tmpl/unutrasnje.h"

namespace kalmo::tmpl::detalj {

namespace {

// The five HTML whitespace characters; vertical tab is not among them.
bool RazmakHTML(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool SlovoASCII(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool CifraASCII(char c) { return c >= '0' && c <= '9'; }
// Lowers ASCII letters only, so non-ASCII bytes and the locale never affect a comparison.
char Malo(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool JednakoBezVelicine(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Malo(a[i]) != Malo(b[i])) return false;
  }
  return true;
}

std::string MalaSlova(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Malo(c);
  return r;
}

// Only these four elements change how their content is read. Every other name gives Nista.
Element ElementPoImenu(std::string_view ime) {
  if (JednakoBezVelicine(ime, "script")) return Element::Script;
  if (JednakoBezVelicine(ime, "style")) return Element::Style;
  if (JednakoBezVelicine(ime, "textarea")) return Element::Textarea;
  if (JednakoBezVelicine(ime, "title")) return Element::Title;
  return Element::Nista;
}

// What language an attribute's value is in. Besides the HTML attributes that hold URLs, script
// or style, the attributes of the browser libraries Kalmo's pages use count too: htmx request
// attributes take URLs, and htmx/Alpine event and expression attributes are evaluated as script.
VrstaAtributa VrstaPoImenu(std::string_view sirovo) {
  // Prefixes are stripped, so data-href and xlink:href are judged as href.
  std::string ime = MalaSlova(sirovo);
  if (ime.rfind("data-", 0) == 0) ime.erase(0, 5);
  for (std::string_view ns : {"xlink:", "xml:", "xmlns:"}) {
    if (ime.rfind(ns, 0) == 0) {
      // An xmlns: attribute is taken as a URL whatever follows the prefix.
      if (ns == "xmlns:") return VrstaAtributa::URL;
      ime.erase(0, ns.size());
    }
  }
  if (ime == "style") return VrstaAtributa::CSS;
  if (ime == "srcdoc") return VrstaAtributa::HTML;
  // Any name starting with on, hx-on, @ or : counts as script, as with onclick, @click and :class.
  if (ime.rfind("on", 0) == 0 || ime.rfind("hx-on", 0) == 0 || ime.rfind("@", 0) == 0 || ime.rfind(":", 0) == 0) {
    return VrstaAtributa::JS;
  }
  if (ime == "hx-vals" || ime == "hx-vars" || ime == "hx-headers") return VrstaAtributa::JS;
  if (ime.rfind("x-", 0) == 0) {
    // Alpine directives evaluate their value, except these few that name things.
    static constexpr std::string_view kNeIzvrsava[] = {"x-ref", "x-cloak", "x-ignore", "x-teleport", "x-transition"};
    for (std::string_view n : kNeIzvrsava) {
      // The match is by prefix, so suffixed forms such as x-transition:enter stay ordinary too.
      if (ime.rfind(n, 0) == 0) return VrstaAtributa::Obican;
    }
    return VrstaAtributa::JS;
  }
  static constexpr std::string_view kURL[] = {
      "action", "archive", "background", "cite", "classid", "codebase", "data", "formaction", "href", "icon",
      "longdesc", "manifest", "poster", "profile", "src", "usemap", "xmlns", "ping", "srcset", "lowsrc", "dynsrc",
      "hx-get", "hx-post", "hx-put", "hx-patch", "hx-delete", "hx-push-url", "hx-replace-url"};
  for (std::string_view u : kURL) {
    if (ime == u) return VrstaAtributa::URL;
  }
  // Fallback by substring: any remaining name containing src, uri or url, such as imgsrc or
  // callback-url, is a URL.
  if (ime.find("src") != std::string::npos || ime.find("uri") != std::string::npos ||
      ime.find("url") != std::string::npos) {
    return VrstaAtributa::URL;
  }
  return VrstaAtributa::Obican;
}

// An ordinary attribute's value is plain attribute text.
Stanje PocetakVrednosti(VrstaAtributa a) {
  switch (a) {
    case VrstaAtributa::URL: return Stanje::URL;
    case VrstaAtributa::JS: return Stanje::JS;
    case VrstaAtributa::CSS: return Stanje::CSS;
    case VrstaAtributa::HTML: return Stanje::AtributHTML;
    case VrstaAtributa::Obican: break;
  }
  return Stanje::Atribut;
}

// Reached after the '>' of a start tag. Any element other than the four raw-text ones returns to
// text with every other field at its default.
Kontekst SadrzajElementa(Element el) {
  Kontekst k;
  k.element = el;
  switch (el) {
    case Element::Script: k.stanje = Stanje::JS; break;
    case Element::Style: k.stanje = Stanje::CSS; break;
    case Element::Textarea:
    case Element::Title: k.stanje = Stanje::RCDATA; break;
    case Element::Nista: k.element = Element::Nista; break;
  }
  return k;
}

// NUL, surrogates and values past U+10FFFF become U+FFFD, so a character reference cannot produce
// invalid UTF-8.
void DodajUTF8(std::string& s, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// An attribute value as the browser hands it on: character references decoded. Only the forms
// that can spell the characters the tracker cares about (quotes, slashes, colons, brackets) are
// needed; any other named reference stays as it is.
std::string DekodirajEntitete(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kImena[] = {
      {"quot", '"'}, {"apos", '\''}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"sol", '/'}, {"colon", ':'},
      {"lpar", '('}, {"rpar", ')'}, {"grave", '`'}, {"bsol", '\\'}, {"ast", '*'}, {"num", '#'}, {"quest", '?'},
      {"Tab", '\t'}, {"NewLine", '\n'}};
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      r += s[i++];
      continue;
    }
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      // Digits saturate at 0x110000, so a very long reference cannot wrap around and ends up as
      // U+FFFD.
      std::uint32_t cp = 0;
      std::size_t cifre = 0;
      while (j < s.size()) {
        char c = s[j];
        int v = CifraASCII(c) ? c - '0' : (hex && Malo(c) >= 'a' && Malo(c) <= 'f') ? Malo(c) - 'a' + 10 : -1;
        if (v < 0) break;
        cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v), 0x110000);
        ++j;
        ++cifre;
      }
      // "&#" with no digits stays literal.
      if (cifre == 0) {
        r += s[i++];
        continue;
      }
      // The semicolon is optional, so a reference like &#58 still decodes.
      if (j < s.size() && s[j] == ';') ++j;
      DodajUTF8(r, cp);
      i = j;
      continue;
    }
    bool nadjeno = false;
    // Names match by prefix and with case: "&colonx" becomes ":x", and an unknown name keeps its
    // '&'.
    for (auto [ime, znak] : kImena) {
      if (s.compare(j, ime.size(), ime) == 0) {
        std::size_t k = j + ime.size();
        if (k < s.size() && s[k] == ';') ++k;
        r += znak;
        i = k;
        nadjeno = true;
        break;
      }
    }
    if (!nadjeno) r += s[i++];
  }
  return r;
}

// Reserved words after which a "/" starts a regular expression rather than a division.
bool RecPreRegexpa(std::string_view rec) {
  // After these words an operand is expected, so "return /x/" begins a regex while "a / b"
  // divides.
  static constexpr std::string_view k[] = {"return", "typeof", "instanceof", "in", "of", "new", "delete",
                                           "void", "throw", "case", "do", "else", "yield", "await"};
  return std::find(std::begin(k), std::end(k), rec) != std::end(k);
}

// Bytes from 0x80 up count as name characters, so a UTF-8 identifier stays one word.
bool ZnakImena(char c) {
  return SlovoASCII(c) || CifraASCII(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// A '?' or '#' anywhere means the query has begun. Text of only spaces and control characters
// changes nothing. Otherwise the start stays open until a ':' or '/' appears: "mai" gives
// PreUpitaOtvoren and "/img" gives PreUpita.
DeoURL PosleURLTeksta(DeoURL d, std::string_view s) {
  if (s.find_first_of("?#") != std::string_view::npos) return DeoURL::Upit;
  bool ima_znak = std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20; });
  if (!ima_znak) return d;
  // Once a ':' or a '/' is written the scheme can no longer change.
  bool sema_zavrsena = s.find_first_of(":/") != std::string_view::npos;
  switch (d) {
    case DeoURL::Nista:
    case DeoURL::PreUpitaOtvoren: return sema_zavrsena ? DeoURL::PreUpita : DeoURL::PreUpitaOtvoren;
    // Upit and Nepoznat stay as they are.
    default: return d;
  }
}

// Moves past s[i], or past the whole "*/" ending a block comment when it stands there.
bool PosleKrajaKomentara(std::string_view s, std::size_t& i) {
  if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/') {
    i += 2;
    return true;
  }
  ++i;
  return false;
}

// Follows strings, comments, regex literals and whether a '/' divides. u_klasi marks a [...] class
// inside a regex, where '/' does not close it; it starts false for each piece of text.
Kontekst UnutraJS(Kontekst k, std::string_view s) {
  bool u_klasi = false;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    char c = s[i];
    switch (k.stanje) {
      case Stanje::JS:
        if (c == '"') {
          k.stanje = Stanje::JSDvostruki;
          ++i;
        } else if (c == '\'') {
          k.stanje = Stanje::JSJednostruki;
          ++i;
        } else if (c == '`') {
          k.stanje = Stanje::JSSablon;
          ++i;
        } else if (c == '/') {
          if (i + 1 < n && s[i + 1] == '/') {
            k.stanje = Stanje::JSLinijskiKom;
            i += 2;
          } else if (i + 1 < n && s[i + 1] == '*') {
            k.stanje = Stanje::JSBlokKom;
            i += 2;
          } else if (k.js == JsKont::Deljenje) {
            k.js = JsKont::Regexp;
            ++i;
          } else {
            // When unsure, a regular expression: a value inside one is refused, which fails safe.
            k.stanje = Stanje::JSRegexp;
            u_klasi = false;
            ++i;
          }
        } else if (RazmakHTML(c) || c == '\v') {
          ++i;
        } else if (ZnakImena(c)) {
          std::size_t p = i;
          while (i < n && (ZnakImena(s[i]) || (CifraASCII(s[p]) && s[i] == '.'))) ++i;
          k.js = RecPreRegexpa(s.substr(p, i - p)) ? JsKont::Regexp : JsKont::Deljenje;
        } else if (c == ')' || c == ']') {
          k.js = JsKont::Deljenje;
          ++i;
        } else if ((c == '+' || c == '-') && i + 1 < n && s[i + 1] == c) {
          k.js = JsKont::Deljenje;
          i += 2;
        } else {
          // Any other punctuation expects an operand next.
          k.js = JsKont::Regexp;
          ++i;
        }
        break;
      case Stanje::JSDvostruki:
      case Stanje::JSJednostruki:
      case Stanje::JSSablon: {
        char navodnik = k.stanje == Stanje::JSDvostruki ? '"' : k.stanje == Stanje::JSJednostruki ? '\'' : '`';
        if (c == '\\') {
          // Skips the escaped character. A trailing backslash moves i past n, which ends the loop.
          i += 2;
        } else if (c == navodnik) {
          k.stanje = Stanje::JS;
          // A closed string is a value, so a following '/' divides.
          k.js = JsKont::Deljenje;
          ++i;
        } else {
          ++i;
        }
        break;
      }
      case Stanje::JSRegexp:
        if (c == '\\') {
          i += 2;
        } else {
          // Inside [...], a '/' does not close the regex: /[/]/ is one literal.
          if (c == '[') u_klasi = true;
          else if (c == ']') u_klasi = false;
          else if (c == '/' && !u_klasi) {
            k.stanje = Stanje::JS;
            k.js = JsKont::Deljenje;
          }
          ++i;
        }
        break;
      case Stanje::JSLinijskiKom:
        // Either line break ends a line comment.
        if (c == '\n' || c == '\r') k.stanje = Stanje::JS;
        ++i;
        break;
      case Stanje::JSBlokKom:
        if (PosleKrajaKomentara(s, i)) k.stanje = Stanje::JS;
        break;
      default:
        // A state outside JS is returned unchanged.
        return k;
    }
  }
  return k;
}

Kontekst UnutraCSS(Kontekst k, std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    char c = s[i];
    switch (k.stanje) {
      case Stanje::CSS:
        if (c == '"') {
          k.stanje = Stanje::CSSDvostruki;
        } else if (c == '\'') {
          k.stanje = Stanje::CSSJednostruki;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
          k.stanje = Stanje::CSSBlokKom;
          ++i;
        } else if (c == '(' && i >= 3 && JednakoBezVelicine(s.substr(i - 3, 3), "url")) {
          k.stanje = Stanje::CSSURL;
          k.url = DeoURL::Nista;
        }
        ++i;
        break;
      case Stanje::CSSDvostruki:
      case Stanje::CSSJednostruki: {
        char navodnik = k.stanje == Stanje::CSSDvostruki ? '"' : '\'';
        if (c == '\\') {
          i += 2;
          break;
        }
        // An unescaped newline also ends a CSS string.
        if (c == navodnik || c == '\n') k.stanje = Stanje::CSS;
        ++i;
        break;
      }
      case Stanje::CSSURL:
      case Stanje::CSSDvostrukiURL:
      case Stanje::CSSJednostrukiURL: {
        // Leading whitespace in url( is skipped. A quote right after it opens a quoted URL, which
        // that quote ends instead of ')'.
        if (k.stanje == Stanje::CSSURL && k.url == DeoURL::Nista) {
          while (i < n && RazmakHTML(s[i])) ++i;
          if (i == n) break;
          if (s[i] == '"' || s[i] == '\'') {
            k.stanje = s[i] == '"' ? Stanje::CSSDvostrukiURL : Stanje::CSSJednostrukiURL;
            ++i;
            break;
          }
        }
        char kraj = k.stanje == Stanje::CSSURL ? ')' : k.stanje == Stanje::CSSDvostrukiURL ? '"' : '\'';
        std::size_t e = s.find(kraj, i);
        // The text up to the closing character updates which part of the URL is open. If it does
        // not close in this piece, the state carries into the next one.
        std::string_view deo = s.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
        k.url = PosleURLTeksta(k.url, deo);
        if (e == std::string_view::npos) return k;
        // Closing url(...) resets the URL part for the next one.
        k.stanje = Stanje::CSS;
        k.url = DeoURL::Nista;
        i = e + 1;
        break;
      }
      case Stanje::CSSBlokKom:
        if (PosleKrajaKomentara(s, i)) k.stanje = Stanje::CSS;
        break;
      default:
        return k;
    }
  }
  return k;
}

// Text in the language of an attribute value or of a script or style element.
Kontekst Unutra(Kontekst k, std::string_view s) {
  // Other states, such as ordinary attribute values and RCDATA, have no inner language to follow
  // and return unchanged.
  switch (k.stanje) {
    case Stanje::URL: k.url = PosleURLTeksta(k.url, s); return k;
    case Stanje::JS: case Stanje::JSDvostruki: case Stanje::JSJednostruki: case Stanje::JSSablon:
    case Stanje::JSRegexp: case Stanje::JSLinijskiKom: case Stanje::JSBlokKom:
      return UnutraJS(k, s);
    case Stanje::CSS: case Stanje::CSSDvostruki: case Stanje::CSSJednostruki: case Stanje::CSSURL:
    case Stanje::CSSDvostrukiURL: case Stanje::CSSJednostrukiURL: case Stanje::CSSBlokKom:
      return UnutraCSS(k, s);
    default:
      return k;
  }
}

// The end tag of a raw-text element, matched without regard to case and followed by a
// character that ends a tag name.
std::size_t NadjiZavrsniTag(std::string_view t, std::string_view ime) {
  // The following character must end the name, so in "a</scriptx</script>" the second occurrence
  // is returned.
  for (std::size_t i = t.find("</"); i != std::string_view::npos; i = t.find("</", i + 1)) {
    std::size_t p = i + 2;
    if (p + ime.size() > t.size()) {
      // The name may go on in the next piece of text; the tracker treats it as not found.
      return std::string_view::npos;
    }
    if (!JednakoBezVelicine(t.substr(p, ime.size()), ime)) continue;
    std::size_t q = p + ime.size();
    // Reaching the end of t right after the name also counts as a match.
    if (q == t.size() || RazmakHTML(t[q]) || t[q] == '/' || t[q] == '>') return i;
  }
  return std::string_view::npos;
}

std::string_view ImeElementa(Element el) {
  switch (el) {
    case Element::Script: return "script";
    case Element::Style: return "style";
    case Element::Textarea: return "textarea";
    case Element::Title: return "title";
    case Element::Nista: break;
  }
  return "";
}

}  // namespace

// Advances k over literal text t. Each pass handles the current state and removes what it read
// from t. The function returns when t is used up or a state needs more text than t holds.
Kontekst Prodji(Kontekst k, std::string_view t) {
  while (!t.empty()) {
    // Inside an attribute value, the closing delimiter is found first. Entities are decoded before
    // the text is read in the value's language, so href="x&#58;y" is tracked as "x:y".
    if (k.granicnik != Granicnik::Nema) {
      std::size_t kraj = k.granicnik == Granicnik::Dvostruki   ? t.find('"')
                         : k.granicnik == Granicnik::Jednostruki ? t.find('\'')
                                                                 : t.find_first_of(" \t\n\r\f>");
      std::string_view deo = t.substr(0, kraj);
      if (deo.find('&') != std::string_view::npos) {
        k = Unutra(k, DekodirajEntitete(deo));
      } else {
        k = Unutra(k, deo);
      }
      if (kraj == std::string_view::npos) return k;
      // An unquoted value ends at whitespace or '>', which is left in t for the Tag state. A
      // closing quote is consumed.
      t.remove_prefix(kraj + (k.granicnik == Granicnik::Razmak ? 0 : 1));
      Kontekst tag;
      tag.stanje = Stanje::Tag;
      tag.element = k.element;
      // After the value, only the element is kept and every value field resets.
      k = tag;
      continue;
    }
    switch (k.stanje) {
      case Stanje::Tekst: {
        std::size_t i = t.find('<');
        if (i == std::string_view::npos) return k;
        t.remove_prefix(i + 1);
        // Inside "<!--", markup is not read as tags until "-->".
        if (t.substr(0, 3) == "!--") {
          k.stanje = Stanje::HTMLKomentar;
          t.remove_prefix(3);
          continue;
        }
        bool zatvarajuci = !t.empty() && t[0] == '/';
        std::size_t p = zatvarajuci ? 1 : 0;
        // A '<' not followed by a letter, as in "a < b" or "<!DOCTYPE", is plain text, and the
        // scan goes on after it.
        if (p < t.size() && SlovoASCII(t[p])) {
          std::size_t e = p;
          while (e < t.size() && !RazmakHTML(t[e]) && t[e] != '/' && t[e] != '>') ++e;
          Kontekst tag;
          tag.stanje = Stanje::Tag;
          // A closing tag never opens raw-text content, so its '>' leads back to text.
          tag.element = zatvarajuci ? Element::Nista : ElementPoImenu(t.substr(p, e - p));
          k = tag;
          t.remove_prefix(e);
        }
        continue;
      }
      case Stanje::Tag: {
        std::size_t i = 0;
        while (i < t.size() && (RazmakHTML(t[i]) || t[i] == '/')) ++i;
        t.remove_prefix(i);
        if (t.empty()) return k;
        if (t[0] == '>') {
          t.remove_prefix(1);
          // Slashes are skipped, so <script/> still opens script content.
          k = SadrzajElementa(k.element);
          continue;
        }
        std::size_t e = 1;  // a name may begin with '=' (the browser reads it so)
        while (e < t.size() && !RazmakHTML(t[e]) && t[e] != '=' && t[e] != '>' && t[e] != '/') ++e;
        k.atribut = VrstaPoImenu(t.substr(0, e));
        // A name that reaches the end of the piece may continue in the next one, hence
        // ImeAtributa.
        k.stanje = e == t.size() ? Stanje::ImeAtributa : Stanje::PosleImena;
        t.remove_prefix(e);
        continue;
      }
      case Stanje::ImeAtributa: {
        std::size_t e = 0;
        while (e < t.size() && !RazmakHTML(t[e]) && t[e] != '=' && t[e] != '>' && t[e] != '/') ++e;
        t.remove_prefix(e);
        if (t.empty()) return k;
        k.stanje = Stanje::PosleImena;
        continue;
      }
      case Stanje::PosleImena: {
        std::size_t i = 0;
        while (i < t.size() && RazmakHTML(t[i])) ++i;
        t.remove_prefix(i);
        if (t.empty()) return k;
        if (t[0] == '=') {
          k.stanje = Stanje::PreVrednosti;
          t.remove_prefix(1);
        } else {
          k.stanje = Stanje::Tag;
          // The attribute has no value. Another name begins here, so the kind resets.
          k.atribut = VrstaAtributa::Obican;
        }
        continue;
      }
      case Stanje::PreVrednosti: {
        std::size_t i = 0;
        while (i < t.size() && RazmakHTML(t[i])) ++i;
        t.remove_prefix(i);
        if (t.empty()) return k;
        // An '=' followed by '>' gives an empty value, and the Tag state then closes the tag.
        if (t[0] == '>') {
          k.stanje = Stanje::Tag;
          k.atribut = VrstaAtributa::Obican;
          continue;
        }
        if (t[0] == '"' || t[0] == '\'') {
          k.granicnik = t[0] == '"' ? Granicnik::Dvostruki : Granicnik::Jednostruki;
          t.remove_prefix(1);
        } else {
          k.granicnik = Granicnik::Razmak;
        }
        k.stanje = PocetakVrednosti(k.atribut);
        // The attribute kind now lives in stanje, so it is cleared.
        k.atribut = VrstaAtributa::Obican;
        k.url = DeoURL::Nista;
        // A value starts out expecting an operand, so a leading '/' in a script attribute begins a
        // regex.
        k.js = JsKont::Regexp;
        continue;
      }
      case Stanje::HTMLKomentar: {
        std::size_t i = t.find("-->");
        if (i == std::string_view::npos) return k;
        t.remove_prefix(i + 3);
        // A comment ends back in plain text with every field at its default.
        k = Kontekst{};
        continue;
      }
      default: {
        // Inside a script, style, textarea or title element: only its end tag leaves it.
        std::size_t i = NadjiZavrsniTag(t, ImeElementa(k.element));
        // textarea and title content has no inner language, so it is only scanned for the end tag.
        if (k.stanje != Stanje::RCDATA) k = Unutra(k, t.substr(0, i));
        if (i == std::string_view::npos) return k;
        // "</" and the element name are consumed, and the rest of the end tag is read in the Tag
        // state with no element.
        t.remove_prefix(i + 2 + ImeElementa(k.element).size());
        Kontekst tag;
        tag.stanje = Stanje::Tag;
        k = tag;
        continue;
      }
    }
  }
  return k;
}

namespace {

// Between the attributes of a start tag: right after a name, or where the next one may begin.
bool IzmedjuAtributa(const Kontekst& k) {
  return k.granicnik == Granicnik::Nema && k.atribut == VrstaAtributa::Obican &&
         (k.stanje == Stanje::Tag || k.stanje == Stanje::ImeAtributa || k.stanje == Stanje::PosleImena);
}

}  // namespace

// Merges contexts reached along two paths. nullopt means no single escaping fits both.
std::optional<Kontekst> Spoji(const Kontekst& a, const Kontekst& b) {
  if (a == b) return a;
  // <option{% if izabrano %} selected{% endif %}>: one path ends after an ordinary attribute's
  // name, the other between attributes. Whatever follows is read the same way in both, except
  // "=", which then starts an ordinary value on one path and a strange name on the other; an
  // ordinary value is HTML-escaped, which is safe on either.
  if (IzmedjuAtributa(a) && IzmedjuAtributa(b) && a.element == b.element) {
    Kontekst k = a;
    k.stanje = Stanje::PosleImena;
    return k;
  }
  Kontekst x = a, y = b;
  if (x.url != y.url) {
    bool oba_putanja = (x.url == DeoURL::PreUpita || x.url == DeoURL::PreUpitaOtvoren) &&
                       (y.url == DeoURL::PreUpita || y.url == DeoURL::PreUpitaOtvoren);
    // Two paths both still before the query merge to the open form, whose escape suits both. Any
    // other mix, such as PreUpita with Upit, becomes Nepoznat.
    x.url = y.url = oba_putanja ? DeoURL::PreUpitaOtvoren : DeoURL::Nepoznat;
  }
  // If the paths disagree on whether '/' divides, Nepoznat results, and UnutraJS treats it like
  // Regexp for a following '/'.
  if (x.js != y.js) x.js = y.js = JsKont::Nepoznat;
  // Any other difference, in state, element, delimiter or attribute kind, cannot be merged.
  if (x == y) return x;
  return std::nullopt;
}

std::string OpisKonteksta(const Kontekst& k) {
  // An unquoted value is checked first because its delimiter overrides the state in the
  // description.
  if (k.granicnik == Granicnik::Razmak) return "u vrednosti atributa bez navodnika";
  switch (k.stanje) {
    case Stanje::Tekst: return "u tekstu";
    case Stanje::Tag: return "unutar taga";
    case Stanje::ImeAtributa: return "u imenu atributa";
    case Stanje::PosleImena: return "posle imena atributa";
    case Stanje::PreVrednosti: return "u vrednosti atributa bez navodnika";
    case Stanje::HTMLKomentar: return "u HTML komentaru";
    case Stanje::RCDATA: return "u tekstu elementa";
    case Stanje::Atribut:
    case Stanje::AtributHTML: return "u vrednosti atributa";
    case Stanje::URL:
      return "u URL-u";
    case Stanje::JS: return "u skripti";
    case Stanje::JSDvostruki: case Stanje::JSJednostruki: case Stanje::JSSablon: return "u JS niski";
    case Stanje::JSRegexp: return "u JS regularnom izrazu";
    case Stanje::JSLinijskiKom: case Stanje::JSBlokKom: return "u JS komentaru";
    case Stanje::CSS: return "u stilu";
    case Stanje::CSSDvostruki: case Stanje::CSSJednostruki: return "u CSS niski";
    case Stanje::CSSURL: case Stanje::CSSDvostrukiURL: case Stanje::CSSJednostrukiURL:
      return "u CSS URL-u";
    case Stanje::CSSBlokKom: return "u CSS komentaru";
  }
  return "u nepoznatom kontekstu";
}

namespace {

// The escape depends on how much of the URL is already fixed: the filter at the very start, weaker
// forms in the part before the query, and full encoding after it.
Bekstvo BekstvoURLa(DeoURL d) {
  switch (d) {
    case DeoURL::Nista: return Bekstvo::URLFilter;
    case DeoURL::PreUpitaOtvoren: return Bekstvo::URLBezSeme;
    case DeoURL::PreUpita: return Bekstvo::URLNormalizuj;
    // Where paths meet that leave different parts of the URL (start, path, query), encoding
    // every reserved character is right for all of them: no scheme, host or query can form.
    case DeoURL::Upit:
    case DeoURL::Nepoznat: break;
  }
  return Bekstvo::URLKodiraj;
}

// After a value at the very start, the URL has begun but its scheme is still open, so a second
// value directly after the first gets the URLBezSeme escape.
DeoURL URLPosleVrednosti(DeoURL d) { return d == DeoURL::Nista ? DeoURL::PreUpitaOtvoren : d; }

}  // namespace

std::optional<Odluka> Odluci(const Kontekst& k) {
  // No escaping is decided for an unquoted attribute value.
  if (k.granicnik == Granicnik::Razmak) return std::nullopt;
  bool u_atributu = k.granicnik != Granicnik::Nema;
  Odluka o;
  o.posle = k;
  // Inside a quoted attribute, HTML escaping comes last, because the browser decodes entities
  // before the inner language reads the value.
  o.nacin.html_posle = u_atributu;
  switch (k.stanje) {
    case Stanje::Tekst:
      // Only element text lets a value marked as HTML print unescaped.
      o.nacin.sirovo = true;
      return o;
    case Stanje::RCDATA:
    case Stanje::Atribut:
      o.nacin.html_posle = false;  // HTML escaping is the escaping itself
      return o;
    case Stanje::AtributHTML:
      // Escaped for the inner document, then again for the attribute the browser decodes.
      return o;
    case Stanje::URL: {
      o.nacin.prvi = BekstvoURLa(k.url);
      o.posle.url = URLPosleVrednosti(k.url);
      return o;
    }
    case Stanje::JS:
      o.nacin.prvi = Bekstvo::JSVrednost;
      // A printed JS value is an operand, so a '/' after it divides.
      o.posle.js = JsKont::Deljenje;
      return o;
    case Stanje::JSDvostruki:
    case Stanje::JSJednostruki:
    case Stanje::JSSablon:
      o.nacin.prvi = Bekstvo::JSNiska;
      return o;
    case Stanje::CSS:
      o.nacin.prvi = Bekstvo::CSSVrednost;
      return o;
    case Stanje::CSSDvostruki:
    case Stanje::CSSJednostruki:
      o.nacin.prvi = Bekstvo::CSSNiska;
      return o;
    case Stanje::CSSURL:
    case Stanje::CSSDvostrukiURL:
    case Stanje::CSSJednostrukiURL: {
      o.nacin.prvi = BekstvoURLa(k.url);
      // Inside CSS url(...), the URL-escaped value is also escaped as a CSS string.
      o.nacin.css_posle = true;
      o.posle.url = URLPosleVrednosti(k.url);
      return o;
    }
    default:
      // Tags, attribute names, HTML comments, regex literals and JS or CSS comments have no
      // escaping, so the result is nullopt.
      return std::nullopt;
  }
}

}  // namespace kalmo::tmpl::detalj
