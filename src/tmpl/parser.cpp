// Template text → tree. One pass over the characters: literal text between tags, and a small
// tokenizer inside {{ }} and {% %} feeding a recursive-descent expression parser.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "model/tekst.h"
#include "tmpl/unutrasnje.h"

namespace kalmo::tmpl::detalj {

void BaciParsiranje(const std::string& putanja, std::uint32_t linija, const std::string& poruka) {
  throw GreskaParsiranja(putanja + ":" + std::to_string(linija) + ": " + poruka);
}

// Uses the same "path:line: message" format as BaciParsiranje, but throws an execution error
// instead.
void BaciIzvrsavanje(const std::string& putanja, std::uint32_t linija, const std::string& poruka) {
  throw GreskaIzvrsavanja(putanja + ":" + std::to_string(linija) + ": " + poruka);
}

namespace {

// Nesting deeper than this is a mistake or an attack, and would only exhaust the stack.
constexpr int kMaxDubina = 100;

// The character classes are ASCII only. "_" counts as a letter, so names may start with it, but
// they can never start with a digit.
bool JeSlovo(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool JeCifra(char c) { return c >= '0' && c <= '9'; }
bool JeRazmak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Kraj is the closing delimiter of the current tag ("}}" or "%}"). KrajTeksta is only the default
// value of a fresh token.
enum class VrstaTokena { Ime, Broj, Niska, Op, Kraj, KrajTeksta };

// One token of lookahead. tekst is a view into the source, vrednost holds the decoded number or
// string, and pozicija is the source offset that error messages turn into a line.
struct Token {
  VrstaTokena vrsta = VrstaTokena::KrajTeksta;
  std::string_view tekst;
  json vrednost;
  std::size_t pozicija = 0;
};

// Makes one pass over the template text. Literal text becomes Tekst nodes, each tag is tokenized
// by Sledeci, and expressions are parsed by recursive descent into the flat s_.izrazi array.
// Shared cursor state (pos_, tok_, skini_levo_, vrsta_taga_) carries over between text parsing and
// token reading.
class Parser {
 public:
  // Records the offset where each line starts. For "ab\ncd" the list is {0, 3}, which Linija later
  // searches.
  Parser(const Izvor& izvor, const Funkcije& f, Sablon& s) : izvor_(izvor), f_(f), s_(s), src_(izvor.tekst) {
    pocetci_.push_back(0);
    for (std::size_t i = 0; i < src_.size(); ++i) {
      if (src_[i] == '\n') pocetci_.push_back(i + 1);
    }
  }

  // The body is parsed with no end keywords, so it runs to the end of the text. Afterwards, a
  // template that names a parent may hold only whitespace text and blocks at its top level.
  void Sve() {
    ParsirajTelo(s_.telo, {}, 0, 1);
    s_.linija_kraja = Linija(src_.size());
    if (!s_.roditelj.empty()) {
      for (const Cvor& c : s_.telo) {
        // An extends tag returns from Naredba before any node is pushed, so it never trips this
        // check.
        bool prazno = c.vrsta == VrstaCvora::Tekst &&
                      std::all_of(c.tekst.begin(), c.tekst.end(), [](char z) { return JeRazmak(z); });
        if (!prazno && c.vrsta != VrstaCvora::Blok) {
          Greska(c.linija, "šablon koji nasleđuje drugi sme van blokova imati samo razmake");
        }
      }
    }
  }

 private:
  [[noreturn]] void Greska(std::uint32_t linija, const std::string& poruka) {
    BaciParsiranje(izvor_.putanja, linija, poruka);
  }
  [[noreturn]] void GreskaKod(std::size_t poz, const std::string& poruka) { Greska(Linija(poz), poruka); }

  std::uint32_t Linija(std::size_t poz) const {
    auto it = std::upper_bound(pocetci_.begin(), pocetci_.end(), poz);
    return static_cast<std::uint32_t>(it - pocetci_.begin());
  }

  // ---- text and tags ----

  // Parses nodes until one of the end keywords (returned) or, with none, the end of the text.
  std::string_view ParsirajTelo(Telo& telo, std::initializer_list<std::string_view> krajevi, int dubina,
                        std::uint32_t linija_otvaranja) {
    // The depth grows by one for each nested if, for, or block body, which bounds the recursion.
    if (dubina > kMaxDubina) GreskaKod(pos_, "preduboko ugnežđeni blokovi");
    while (true) {
      std::size_t poc = pos_;
      // When no tag remains, NadjiTag returns src_.size(). The whole rest of the text is then
      // literal.
      std::size_t tag = NadjiTag(poc);
      std::string_view tekst = src_.substr(poc, tag - poc);
      // A preceding "-}}", "-%}" or "-#}" set this flag, which strips leading whitespace from the
      // text that follows. It is cleared after one use.
      if (skini_levo_) {
        while (!tekst.empty() && JeRazmak(tekst.front())) tekst.remove_prefix(1);
        skini_levo_ = false;
      }
      // "{{-", "{%-" or "{#-" strips trailing whitespace from the text before the tag. The bounds
      // check keeps this from reading past the end when no tag was found.
      bool trim = tag + 2 < src_.size() && src_[tag + 2] == '-';
      if (tag < src_.size() && trim) {
        while (!tekst.empty() && JeRazmak(tekst.back())) tekst.remove_suffix(1);
      }
      if (!tekst.empty()) {
        Cvor c;
        c.vrsta = VrstaCvora::Tekst;
        c.linija = Linija(poc);
        c.tekst.assign(tekst);
        telo.push_back(std::move(c));
      }
      // If the text ends while a construct is still open, this is an error. The message names the
      // last end keyword, for example "endif" for the list {"elif", "else", "endif"}.
      if (tag >= src_.size()) {
        pos_ = src_.size();
        if (krajevi.size() != 0) {
          Greska(linija_otvaranja, "nedostaje {% " + std::string(*(krajevi.end() - 1)) + " %}");
        }
        return {};
      }
      char vrsta = src_[tag + 1];
      // Moves past "{{", "{%" or "{#", plus the trim "-" if there is one.
      pos_ = tag + 2 + (trim ? 1 : 0);
      if (vrsta == '#') {
        Komentar(tag);
        continue;
      }
      // Setting this makes Sledeci recognize "}}" as the closing delimiter of an output tag.
      if (vrsta == '{') {
        vrsta_taga_ = '}';
        Cvor c;
        c.vrsta = VrstaCvora::Ispis;
        c.linija = Linija(tag);
        Sledeci();
        c.izraz = Izraz(0);
        OcekujKraj();
        telo.push_back(std::move(c));
        continue;
      }
      // {% … %}
      vrsta_taga_ = '%';
      Sledeci();
      if (tok_.vrsta != VrstaTokena::Ime) GreskaKod(tok_.pozicija, "očekivana naredba posle {%");
      std::string_view rec = tok_.tekst;
      std::uint32_t linija = Linija(tag);
      // On an end keyword the caller takes over the rest of the tag. Sledeci has already loaded
      // the next token, so after "elif" the condition starts at tok_, and after "else" or "endif"
      // the caller only checks for Kraj.
      for (std::string_view k : krajevi) {
        if (rec == k) {
          // A block's name may hold "-", so the block reads what follows "endblock" itself.
          if (k != "endblock") Sledeci();
          return k;
        }
      }
      Naredba(telo, rec, linija, dubina);
    }
  }

  // A "{" not followed by "{", "%" or "#" is ordinary text, and scanning continues after it. A "{"
  // as the last character also counts as text.
  std::size_t NadjiTag(std::size_t od) const {
    while (true) {
      std::size_t i = src_.find('{', od);
      if (i == std::string_view::npos || i + 1 >= src_.size()) return src_.size();
      char z = src_[i + 1];
      if (z == '{' || z == '%' || z == '#') return i;
      od = i + 1;
    }
  }

  // The comment body is skipped unparsed; pos_ is already past "{#" or "{#-". A "-" just before
  // "#}" requests trimming of the following text.
  void Komentar(std::size_t tag) {
    std::size_t kraj = src_.find("#}", pos_);
    if (kraj == std::string_view::npos) GreskaKod(tag, "nezatvoren komentar {#");
    skini_levo_ = kraj > pos_ && src_[kraj - 1] == '-';
    pos_ = kraj + 2;
  }

  // Dispatches on the statement keyword. Every branch except extends, block and raw falls through
  // to push its node at the end.
  void Naredba(Telo& telo, std::string_view rec, std::uint32_t linija, int dubina) {
    Cvor c;
    c.linija = linija;
    // Each Grana holds its condition and its body. Each elif starts a new branch, and else fills
    // c.inace.
    if (rec == "if") {
      c.vrsta = VrstaCvora::Ako;
      Sledeci();
      std::int32_t uslov = Izraz(0);
      OcekujKraj();
      while (true) {
        Grana g;
        g.uslov = uslov;
        std::string_view kraj = ParsirajTelo(g.telo, {"elif", "else", "endif"}, dubina + 1, linija);
        c.grane.push_back(std::move(g));
        if (kraj == "elif") {
          uslov = Izraz(0);
          OcekujKraj();
          continue;
        }
        // The first OcekujKraj closes the "else" tag. The inner body stops at "endif", and the
        // OcekujKraj below then closes that "endif" tag.
        if (kraj == "else") {
          OcekujKraj();
          ParsirajTelo(c.inace, {"endif"}, dubina + 1, linija);
        }
        OcekujKraj();
        break;
      }
    } else if (rec == "for") {
      c.vrsta = VrstaCvora::Za;
      Sledeci();
      c.tekst = OcekujIme("očekivano ime promenljive posle for");
      if (JeOp(",")) {
        Sledeci();
        c.ime2 = OcekujIme("očekivano drugo ime promenljive");
      }
      // "in" is a keyword, so OcekujIme rejects it as a variable name. That is why the check for
      // it happens here.
      if (!(tok_.vrsta == VrstaTokena::Ime && tok_.tekst == "in")) GreskaKod(tok_.pozicija, "očekivano in");
      Sledeci();
      c.izraz = Izraz(0);
      OcekujKraj();
      std::string_view kraj = ParsirajTelo(c.telo, {"else", "endfor"}, dubina + 1, linija);
      if (kraj == "else") {
        OcekujKraj();
        ParsirajTelo(c.inace, {"endfor"}, dubina + 1, linija);
      }
      OcekujKraj();
    } else if (rec == "set") {
      c.vrsta = VrstaCvora::Postavi;
      Sledeci();
      c.tekst = OcekujIme("očekivano ime promenljive posle set");
      if (!JeOp("=")) GreskaKod(tok_.pozicija, "očekivano = u naredbi set");
      Sledeci();
      c.izraz = Izraz(0);
      OcekujKraj();
    } else if (rec == "include") {
      c.vrsta = VrstaCvora::Ukljuci;
      Sledeci();
      if (tok_.vrsta != VrstaTokena::Niska) GreskaKod(tok_.pozicija, "include očekuje ime šablona u navodnicima");
      c.tekst = tok_.vrednost.get<std::string>();
      Sledeci();
      if (tok_.vrsta == VrstaTokena::Ime && tok_.tekst == "with") Sledeci();
      if (tok_.vrsta != VrstaTokena::Kraj) c.izraz = Izraz(0);
      OcekujKraj();
    } else if (rec == "extends") {
      if (dubina != 0) Greska(linija, "extends sme stajati samo na najvišem nivou šablona");
      if (!s_.roditelj.empty()) Greska(linija, "šablon već nasleđuje " + Navodnici(s_.roditelj));
      Sledeci();
      if (tok_.vrsta != VrstaTokena::Niska) GreskaKod(tok_.pozicija, "extends očekuje ime šablona u navodnicima");
      s_.roditelj = tok_.vrednost.get<std::string>();
      if (s_.roditelj.empty()) Greska(linija, "prazno ime šablona u extends");
      s_.linija_roditelja = linija;
      Sledeci();
      OcekujKraj();
      return;
    } else if (rec == "block") {
      c.vrsta = VrstaCvora::Blok;
      c.tekst = ImeBloka();
      if (c.tekst.empty()) GreskaKod(pos_, "očekivano ime bloka");
      Sledeci();
      OcekujKraj();
      ParsirajTelo(c.telo, {"endblock"}, dubina + 1, linija);
      // Saved before ImeBloka moves pos_, so that a mismatch error points at the closing name.
      std::size_t poz = pos_;
      std::string zatvara = ImeBloka();
      if (!zatvara.empty() && zatvara != c.tekst) GreskaKod(poz, "{% endblock " + zatvara + " %} ne odgovara bloku " + Navodnici(c.tekst));
      Sledeci();
      OcekujKraj();
      telo.push_back(std::move(c));
      // The map points into the tree, so it is filled once the tree stops moving (below).
      return;
    } else if (rec == "raw") {
      Sledeci();
      OcekujKraj();
      Sirovo(telo, linija);
      return;
    } else {
      Greska(linija, "nepoznata naredba " + Navodnici(rec));
    }
    telo.push_back(std::move(c));
  }

  // Looks for "{%", then an optional "-", whitespace, "endraw", whitespace, an optional "-" and
  // "%}". Any other "{%" or "{{" stays literal, so "{% endif %}" inside raw is kept as text.
  void Sirovo(Telo& telo, std::uint32_t linija) {
    std::size_t od = pos_;
    std::size_t i = od;
    while (true) {
      i = src_.find("{%", i);
      if (i == std::string_view::npos) Greska(linija, "nedostaje {% endraw %}");
      std::size_t j = i + 2;
      bool trim_levo = j < src_.size() && src_[j] == '-';
      if (trim_levo) ++j;
      while (j < src_.size() && JeRazmak(src_[j])) ++j;
      if (src_.compare(j, 6, "endraw") != 0) {
        i += 2;
        continue;
      }
      j += 6;
      while (j < src_.size() && JeRazmak(src_[j])) ++j;
      bool trim_desno = j < src_.size() && src_[j] == '-';
      if (trim_desno) ++j;
      if (src_.compare(j, 2, "%}") != 0) {
        i += 2;
        continue;
      }
      // skini_levo_ here comes from the "-%}" that closed the opening raw tag. trim_levo applies
      // the "{%-" of endraw to the end of the text.
      std::string_view tekst = src_.substr(od, i - od);
      if (skini_levo_) {
        while (!tekst.empty() && JeRazmak(tekst.front())) tekst.remove_prefix(1);
      }
      if (trim_levo) {
        while (!tekst.empty() && JeRazmak(tekst.back())) tekst.remove_suffix(1);
      }
      if (!tekst.empty()) {
        Cvor c;
        c.vrsta = VrstaCvora::Tekst;
        c.linija = Linija(od);
        c.tekst.assign(tekst);
        telo.push_back(std::move(c));
      }
      // The "-" before the "%}" of endraw trims whitespace from the text after it.
      skini_levo_ = trim_desno;
      pos_ = j + 2;
      return;
    }
  }

  // ---- tokens inside a tag ----

  // A block name: letters, digits, "_" and "-" ("dodatni-css"); a final "-" that belongs to a
  // closing "-%}" is left for it.
  std::string ImeBloka() {
    // Names may start with a digit or "-". For "dodatni-css-%}" the trailing "-" is handed back,
    // giving the name "dodatni-css" and leaving "-%}" to trim the text that follows.
    PreskociRazmake();
    std::size_t p = pos_;
    while (pos_ < src_.size() && (JeSlovo(src_[pos_]) || JeCifra(src_[pos_]) || src_[pos_] == '-')) ++pos_;
    if (pos_ > p && src_[pos_ - 1] == '-' && src_.compare(pos_, 2, "%}") == 0) --pos_;
    return std::string(src_.substr(p, pos_ - p));
  }

  void PreskociRazmake() {
    while (pos_ < src_.size() && JeRazmak(src_[pos_])) ++pos_;
  }

  // Reads the next token into tok_ and moves pos_ past it. Running into the end of the text inside
  // a tag is an error that names the missing delimiter.
  void Sledeci() {
    PreskociRazmake();
    tok_ = Token{};
    tok_.pozicija = pos_;
    if (pos_ >= src_.size()) GreskaKod(pos_, std::string("nezatvoren tag, nedostaje ") + (vrsta_taga_ == '}' ? "}}" : "%}"));
    char c = src_[pos_];
    // The closing delimiter, with an optional "-" that trims the text after it.
    std::size_t k = pos_;
    bool trim = c == '-';
    if (trim) ++k;
    // A "-" counts as a trim marker only when the closing delimiter follows it directly. Otherwise
    // it falls through and becomes the minus operator.
    if (k + 1 < src_.size() && src_[k] == vrsta_taga_ && src_[k + 1] == '}') {
      tok_.vrsta = VrstaTokena::Kraj;
      skini_levo_ = trim;
      pos_ = k + 2;
      return;
    }
    // A name starts with a letter or "_" and continues with letters and digits. Keywords also come
    // out as Ime tokens and are told apart by the parser.
    if (JeSlovo(c)) {
      std::size_t p = pos_;
      while (pos_ < src_.size() && (JeSlovo(src_[pos_]) || JeCifra(src_[pos_]))) ++pos_;
      tok_.vrsta = VrstaTokena::Ime;
      tok_.tekst = src_.substr(p, pos_ - p);
      return;
    }
    if (JeCifra(c)) {
      Broj();
      return;
    }
    if (c == '"' || c == '\'') {
      Niska(c);
      return;
    }
    // The two-character operators are tested first, so "<=" is one token and not "<" followed by
    // "=".
    static constexpr std::string_view kDvoznaci[] = {"==", "!=", "<=", ">="};
    for (std::string_view d : kDvoznaci) {
      if (src_.compare(pos_, 2, d) == 0) {
        tok_.vrsta = VrstaTokena::Op;
        tok_.tekst = src_.substr(pos_, 2);
        pos_ += 2;
        return;
      }
    }
    // strchr also finds the string's terminating null, so the extra test keeps a '\0' byte in the
    // source from counting as an operator.
    if (std::strchr("<>+-*/%~|.,:()[]=", c) != nullptr && c != '\0') {
      tok_.vrsta = VrstaTokena::Op;
      tok_.tekst = src_.substr(pos_, 1);
      ++pos_;
      return;
    }
    GreskaKod(pos_, "neočekivan znak " + Navodnici(src_.substr(pos_, 1)));
  }

  // A number is an integer unless it has a fraction or an exponent. "1." followed by a non-digit
  // stays an integer, and the "." becomes a separate token. A letter directly after the number is
  // an error, so "1e" and "12abc" are both rejected.
  void Broj() {
    std::size_t p = pos_;
    while (pos_ < src_.size() && JeCifra(src_[pos_])) ++pos_;
    bool realan = false;
    if (pos_ + 1 < src_.size() && src_[pos_] == '.' && JeCifra(src_[pos_ + 1])) {
      realan = true;
      ++pos_;
      while (pos_ < src_.size() && JeCifra(src_[pos_])) ++pos_;
    }
    if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
      std::size_t q = pos_ + 1;
      if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) ++q;
      if (q < src_.size() && JeCifra(src_[q])) {
        realan = true;
        pos_ = q;
        while (pos_ < src_.size() && JeCifra(src_[pos_])) ++pos_;
      }
    }
    if (pos_ < src_.size() && JeSlovo(src_[pos_])) GreskaKod(p, "neispravan broj");
    tok_.vrsta = VrstaTokena::Broj;
    tok_.tekst = src_.substr(p, pos_ - p);
    const char* b = src_.data() + p;
    const char* e = src_.data() + pos_;
    // An integer too large for int64 makes from_chars fail. The code then falls back to a double,
    // so "99999999999999999999" becomes 1e20.
    if (!realan) {
      std::int64_t v = 0;
      auto r = std::from_chars(b, e, v);
      if (r.ec == std::errc() && r.ptr == e) {
        tok_.vrednost = v;
        return;
      }
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    // A double that overflows, such as "1e999", makes from_chars report an error, which is
    // reported as out of range.
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) GreskaKod(p, "broj van opsega");
    tok_.vrednost = d;
  }

  // Only \n, \t, \r, \\, \" and \' are accepted as escapes. tekst keeps the raw spelling including
  // the quotes, and vrednost gets the decoded string.
  void Niska(char navodnik) {
    std::size_t p = pos_++;
    std::string s;
    while (true) {
      if (pos_ >= src_.size()) GreskaKod(p, "nezatvorena niska");
      char c = src_[pos_++];
      if (c == navodnik) break;
      if (c == '\\') {
        if (pos_ >= src_.size()) GreskaKod(p, "nezatvorena niska");
        char e = src_[pos_++];
        switch (e) {
          case 'n': s += '\n'; break;
          case 't': s += '\t'; break;
          case 'r': s += '\r'; break;
          case '\\': case '"': case '\'': s += e; break;
          // pos_ - 2 is the offset of the backslash, so the error points at the start of the bad
          // sequence.
          default: GreskaKod(pos_ - 2, "nepoznata sekvenca \\" + std::string(1, e));
        }
        continue;
      }
      s += c;
    }
    tok_.vrsta = VrstaTokena::Niska;
    tok_.tekst = src_.substr(p, pos_ - p);
    tok_.vrednost = std::move(s);
  }

  bool JeOp(std::string_view op) const { return tok_.vrsta == VrstaTokena::Op && tok_.tekst == op; }
  bool JeRec(std::string_view r) const { return tok_.vrsta == VrstaTokena::Ime && tok_.tekst == r; }

  void Ocekuj(std::string_view op) {
    if (!JeOp(op)) GreskaKod(tok_.pozicija, "očekivano " + Navodnici(op));
    Sledeci();
  }

  // Does not advance. The Sledeci that produced the Kraj token already moved pos_ past the
  // delimiter and set skini_levo_.
  void OcekujKraj() {
    if (tok_.vrsta != VrstaTokena::Kraj) {
      GreskaKod(tok_.pozicija, "očekivano " + std::string(vrsta_taga_ == '}' ? "}}" : "%}") + ", a ne " +
                                   Navodnici(tok_.tekst));
    }
  }

  // Rejects keywords as well as non-names, so "for in in x" fails on the first "in".
  std::string OcekujIme(const char* poruka) {
    if (tok_.vrsta != VrstaTokena::Ime || JeKljucnaRec(tok_.tekst)) GreskaKod(tok_.pozicija, poruka);
    std::string ime(tok_.tekst);
    Sledeci();
    return ime;
  }

  // These words cannot be variable names. Primarni turns the true, false, none, null, True, False
  // and None spellings into literals.
  static bool JeKljucnaRec(std::string_view r) {
    static constexpr std::string_view k[] = {"and", "or", "not", "in", "if", "else", "with",
                                             "true", "false", "none", "null", "True", "False", "None"};
    return std::find(std::begin(k), std::end(k), r) != std::end(k);
  }

  // ---- expressions ----

  std::int32_t Novi(detalj::Izraz i) {
    // Returns the index of the appended node. Nodes refer to each other by these indices, and -1
    // marks an absent operand in slices.
    s_.izrazi.push_back(std::move(i));
    return static_cast<std::int32_t>(s_.izrazi.size() - 1);
  }

  // Converts a source offset into the node's line number.
  detalj::Izraz Cvoriste(VrstaIzraza v, std::size_t poz) {
    detalj::Izraz i;
    i.vrsta = v;
    i.linija = Linija(poz);
    return i;
  }

  // Precedence from lowest to highest: "x if c else y", or, and, not, comparisons, "~", "+" and
  // "-", "*", "/" and "%", filters, unary sign, postfix access, primary. In a conditional, a holds
  // the condition, b the value when it is true, and c the else value when there is one.
  std::int32_t Izraz(int dubina) {
    if (dubina > kMaxDubina) GreskaKod(tok_.pozicija, "preduboko ugnežđen izraz");
    std::size_t poz = tok_.pozicija;
    std::int32_t telo = Ili(dubina + 1);
    if (JeRec("if")) {
      Sledeci();
      auto i = Cvoriste(VrstaIzraza::Uslovni, poz);
      i.a = Ili(dubina + 1);
      i.b = telo;
      if (JeRec("else")) {
        Sledeci();
        i.c = Izraz(dubina + 1);
      }
      return Novi(std::move(i));
    }
    return telo;
  }

  // A left-associative chain of one precedence level: operand (operator operand)*. `op` tells
  // whether the current token is an operator of this level, and which.
  template <class Operand, class Operator>
  std::int32_t Lanac(int d, VrstaIzraza vrsta, Operand operand, Operator op) {
    // Builds the chain left to right, so "a - b - c" becomes ((a - b) - c). Depth is passed on
    // unchanged, because each level is entered only once per operand.
    std::int32_t l = (this->*operand)(d);
    while (std::optional<Op> o = op()) {
      auto i = Cvoriste(vrsta, tok_.pozicija);
      i.op = *o;
      Sledeci();
      i.a = l;
      i.b = (this->*operand)(d);
      l = Novi(std::move(i));
    }
    return l;
  }

  // Returns an engaged optional when the current token is the word r. The node kind comes from the
  // VrstaIzraza that Lanac is given.
  std::optional<Op> AkoRec(std::string_view r) const { return JeRec(r) ? std::optional<Op>(Op::Jednako) : std::nullopt; }

  std::int32_t Ili(int d) { return Lanac(d, VrstaIzraza::Ili, &Parser::I, [&] { return AkoRec("or"); }); }
  std::int32_t I(int d) { return Lanac(d, VrstaIzraza::I, &Parser::Ne, [&] { return AkoRec("and"); }); }


  // Recurses directly for "not not x". It therefore checks the depth itself instead of relying on
  // Izraz.
  std::int32_t Ne(int d) {
    if (JeRec("not")) {
      if (d > kMaxDubina) GreskaKod(tok_.pozicija, "preduboko ugnežđen izraz");
      auto i = Cvoriste(VrstaIzraza::Ne, tok_.pozicija);
      Sledeci();
      i.a = Ne(d + 1);
      return Novi(std::move(i));
    }
    return Poredjenje(d);
  }

  // Comparisons chain left to right, so "a < b < c" becomes ((a < b) < c). "not in" is two tokens,
  // and a "not" after an operand must be followed by "in".
  std::int32_t Poredjenje(int d) {
    std::int32_t l = Spoj(d);
    while (true) {
      Op op;
      std::size_t poz = tok_.pozicija;
      if (JeOp("==")) op = Op::Jednako;
      else if (JeOp("!=")) op = Op::Razlicito;
      else if (JeOp("<")) op = Op::Manje;
      else if (JeOp("<=")) op = Op::ManjeJednako;
      else if (JeOp(">")) op = Op::Vece;
      else if (JeOp(">=")) op = Op::VeceJednako;
      else if (JeRec("in")) op = Op::U;
      else if (JeRec("not")) {
        Sledeci();
        if (!JeRec("in")) GreskaKod(tok_.pozicija, "očekivano in posle not");
        op = Op::NijeU;
      } else {
        return l;
      }
      Sledeci();
      auto i = Cvoriste(VrstaIzraza::Binarni, poz);
      i.op = op;
      i.a = l;
      i.b = Spoj(d);
      l = Novi(std::move(i));
    }
  }

  // "~" is a level of its own, below "+" and "-", so "a ~ b + c" is a ~ (b + c).
  std::int32_t Spoj(int d) {
    return Lanac(d, VrstaIzraza::Binarni, &Parser::Zbir,
                 [&] { return JeOp("~") ? std::optional<Op>(Op::Spoj) : std::nullopt; });
  }

  std::int32_t Zbir(int d) {
    return Lanac(d, VrstaIzraza::Binarni, &Parser::Proizvod, [&]() -> std::optional<Op> {
      if (JeOp("+")) return Op::Plus;
      if (JeOp("-")) return Op::Minus;
      return std::nullopt;
    });
  }

  std::int32_t Proizvod(int d) {
    return Lanac(d, VrstaIzraza::Binarni, &Parser::Filtri, [&]() -> std::optional<Op> {
      if (JeOp("*")) return Op::Puta;
      if (JeOp("/")) return Op::Podeljeno;
      if (JeOp("%")) return Op::Ostatak;
      return std::nullopt;
    });
  }

  // A unary plus adds no node. "--x" becomes Minus(Minus(x)). The sign binds tighter than filters
  // and looser than postfix access.
  std::int32_t Unarni(int d) {
    if (JeOp("-") || JeOp("+")) {
      if (d > kMaxDubina) GreskaKod(tok_.pozicija, "preduboko ugnežđen izraz");
      bool minus = JeOp("-");
      std::size_t poz = tok_.pozicija;
      Sledeci();
      std::int32_t a = Unarni(d + 1);
      if (!minus) return a;
      auto i = Cvoriste(VrstaIzraza::Minus, poz);
      i.a = a;
      return Novi(std::move(i));
    }
    return Postfiks(d);
  }

  // A filter applies to the whole signed operand: -x | f is f(-x).
  std::int32_t Filtri(int d) {
    std::int32_t l = Unarni(d);
    while (JeOp("|")) {
      Sledeci();
      std::size_t poz = tok_.pozicija;
      if (tok_.vrsta != VrstaTokena::Ime) GreskaKod(poz, "očekivano ime filtera posle |");
      std::string ime(tok_.tekst);
      Sledeci();
      std::vector<std::int32_t> args{l};
      if (JeOp("(")) Argumenti(args, d);
      l = Poziv(ime, poz, std::move(args));
    }
    return l;
  }

  // Accepts an empty list and a trailing comma. "(a, b,)" yields two arguments.
  void Argumenti(std::vector<std::int32_t>& args, int d, std::string_view zatvara = ")") {
    Sledeci();  // past "(" or "["
    if (!JeOp(zatvara)) {
      while (true) {
        args.push_back(Izraz(d + 1));
        if (JeOp(",")) {
          Sledeci();
          if (JeOp(zatvara)) break;  // a trailing comma
          continue;
        }
        break;
      }
    }
    Ocekuj(zatvara);
  }

  // The function is looked up at parse time, and an unknown name is an error. The arguments become
  // the contiguous slice [arg0, arg0 + argn) of s_.argumenti. It stays contiguous because any
  // nested calls appended their own arguments while args was still being parsed.
  std::int32_t Poziv(const std::string& ime, std::size_t poz, std::vector<std::int32_t> args) {
    auto i = Cvoriste(VrstaIzraza::Poziv, poz);
    i.f = f_.Nadji(ime);
    if (i.f == nullptr) GreskaKod(poz, "nepoznata funkcija " + Navodnici(ime));
    i.ime = ime;
    i.arg0 = static_cast<std::uint32_t>(s_.argumenti.size());
    i.argn = static_cast<std::uint32_t>(args.size());
    s_.argumenti.insert(s_.argumenti.end(), args.begin(), args.end());
    return Novi(std::move(i));
  }

  // Handles ".name", ".N" for an integer index, "[i]", and slices "[a:b]", where an omitted bound
  // stays -1.
  std::int32_t Postfiks(int d) {
    std::int32_t l = Primarni(d);
    while (true) {
      if (JeOp(".")) {
        Sledeci();
        if (tok_.vrsta != VrstaTokena::Ime && tok_.vrsta != VrstaTokena::Broj) {
          GreskaKod(tok_.pozicija, "očekivano ime polja posle .");
        }
        const detalj::Izraz& osnova = s_.izrazi[static_cast<std::size_t>(l)];
        // "loop.index" and the other four fields rewrite the Petlja node in place into PetljaPolje
        // instead of adding a Polje node. Any other field of loop is an error.
        if (osnova.vrsta == VrstaIzraza::Petlja) {
          static constexpr std::pair<std::string_view, PoljePetlje> kPolja[] = {
              {"index", PoljePetlje::Index}, {"index0", PoljePetlje::Index0}, {"first", PoljePetlje::First},
              {"last", PoljePetlje::Last}, {"length", PoljePetlje::Length}};
          auto it = std::find_if(std::begin(kPolja), std::end(kPolja), [&](auto& p) { return p.first == tok_.tekst; });
          if (it == std::end(kPolja)) GreskaKod(tok_.pozicija, "loop nema polje " + Navodnici(tok_.tekst));
          s_.izrazi[static_cast<std::size_t>(l)].vrsta = VrstaIzraza::PetljaPolje;
          s_.izrazi[static_cast<std::size_t>(l)].polje_petlje = it->second;
          Sledeci();
          continue;
        }
        auto i = Cvoriste(VrstaIzraza::Polje, tok_.pozicija);
        i.a = l;
        i.ime.assign(tok_.tekst);
        if (tok_.vrsta == VrstaTokena::Broj) {
          // a.0 reads the first element of a list
          i.vrsta = VrstaIzraza::Indeks;
          auto lit = Cvoriste(VrstaIzraza::Literal, tok_.pozicija);
          lit.literal = tok_.vrednost;
          // For "a.0.1", the tokenizer reads "0.1" as a real number, so the check fails.
          if (!lit.literal.is_number_integer()) GreskaKod(tok_.pozicija, "očekivan ceo broj posle .");
          i.b = Novi(std::move(lit));
        }
        Sledeci();
        l = Novi(std::move(i));
      } else if (JeOp("[")) {
        std::size_t poz = tok_.pozicija;
        Sledeci();
        std::int32_t od = -1, do_ = -1;
        bool isecak = false;
        if (!JeOp(":")) od = Izraz(d + 1);
        if (JeOp(":")) {
          isecak = true;
          Sledeci();
          if (!JeOp("]")) do_ = Izraz(d + 1);
        }
        Ocekuj("]");
        auto i = Cvoriste(isecak ? VrstaIzraza::Isecak : VrstaIzraza::Indeks, poz);
        i.a = l;
        i.b = od;
        i.c = do_;
        l = Novi(std::move(i));
      } else {
        return l;
      }
    }
  }

  // Numbers and strings become literals. A name followed by "(" is a function call, and "loop"
  // gets its own node kind. Parentheses add no node of their own, and "[...]" builds a list whose
  // elements are stored like call arguments.
  std::int32_t Primarni(int d) {
    std::size_t poz = tok_.pozicija;
    switch (tok_.vrsta) {
      case VrstaTokena::Broj:
      case VrstaTokena::Niska: {
        auto i = Cvoriste(VrstaIzraza::Literal, poz);
        // Moving the value out is harmless, because the next Sledeci replaces tok_ with a fresh
        // token.
        i.literal = std::move(tok_.vrednost);
        Sledeci();
        return Novi(std::move(i));
      }
      case VrstaTokena::Ime: {
        std::string_view r = tok_.tekst;
        auto i = Cvoriste(VrstaIzraza::Literal, poz);
        if (r == "true" || r == "True") {
          i.literal = true;
        } else if (r == "false" || r == "False") {
          i.literal = false;
        } else if (r == "none" || r == "None" || r == "null") {
          i.literal = nullptr;
        } else if (JeKljucnaRec(r)) {
          GreskaKod(poz, "neočekivana reč " + Navodnici(r));
        } else {
          std::string ime(r);
          Sledeci();
          if (JeOp("(")) {
            std::vector<std::int32_t> args;
            Argumenti(args, d);
            return Poziv(ime, poz, std::move(args));
          }
          i.vrsta = ime == "loop" ? VrstaIzraza::Petlja : VrstaIzraza::Ime;
          i.ime = std::move(ime);
          return Novi(std::move(i));
        }
        Sledeci();
        return Novi(std::move(i));
      }
      case VrstaTokena::Op:
        if (JeOp("(")) {
          Sledeci();
          std::int32_t r = Izraz(d + 1);
          Ocekuj(")");
          return r;
        }
        if (JeOp("[")) {
          std::vector<std::int32_t> el;
          Argumenti(el, d, "]");
          auto i = Cvoriste(VrstaIzraza::Lista, poz);
          i.arg0 = static_cast<std::uint32_t>(s_.argumenti.size());
          i.argn = static_cast<std::uint32_t>(el.size());
          s_.argumenti.insert(s_.argumenti.end(), el.begin(), el.end());
          return Novi(std::move(i));
        }
        break;
      default:
        break;
    }
    // A tag that closes where an operand was expected, as in "{{ }}", gives a clearer error
    // message.
    if (tok_.vrsta == VrstaTokena::Kraj) GreskaKod(poz, "nedostaje izraz");
    GreskaKod(poz, "neočekivano " + Navodnici(tok_.tekst));
  }

  const Izvor& izvor_;
  const Funkcije& f_;
  Sablon& s_;
  std::string_view src_;
  // Offsets of line starts in ascending order, as built by the constructor.
  std::vector<std::size_t> pocetci_;
  std::size_t pos_ = 0;
  // A trim request left by the last closing delimiter, applied to the next text that is read.
  bool skini_levo_ = false;
  // Tells Sledeci whether "}}" or "%}" closes the current tag.
  char vrsta_taga_ = '}';
  // The current lookahead token.
  Token tok_;
};

// Walks every nested body and maps each block name to its node. A repeated name anywhere in the
// tree is an error, even inside different branches. The pointers stay valid only because this runs
// after the tree has stopped growing.
void SkupiBlokove(const Telo& telo, Sablon& s) {
  for (const Cvor& c : telo) {
    if (c.vrsta == VrstaCvora::Blok) {
      if (!s.blokovi.emplace(c.tekst, &c).second) {
        BaciParsiranje(s.putanja, c.linija, "blok " + Navodnici(c.tekst) + " je već definisan");
      }
    }
    for (const Grana& g : c.grane) SkupiBlokove(g.telo, s);
    SkupiBlokove(c.telo, s);
    SkupiBlokove(c.inace, s);
  }
}

}  // namespace

// Parsing must finish before SkupiBlokove runs, because the block map holds pointers into the node
// vectors that parsing still appends to.
std::unique_ptr<Sablon> Parsiraj(const Izvor& izvor, const Funkcije& f) {
  auto s = std::make_unique<Sablon>();
  s->ime = izvor.ime;
  s->putanja = izvor.putanja;
  Parser p(izvor, f, *s);
  p.Sve();
  SkupiBlokove(s->telo, *s);
  return s;
}

}  // namespace kalmo::tmpl::detalj
