// Rendering: a walk over a prepared instance. Expressions hand back references into the data
// wherever they can, so reading a field, looping over a list or printing a text copies nothing;
// only computed values (function results, arithmetic) live in a slot on the stack.

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>

#include "tmpl/unutrasnje.h"

namespace kalmo::tmpl {

using namespace detalj;

namespace {

// Shared null returned for missing names, fields and out-of-range indexes. Returning it needs no
// slot, and it is const, so no caller can change it.
const json kNista;

// Member names are short and usually differ in their first bytes: compared inline they cost far
// less than a call to memcmp per step of the map search. The order is std::string's.
struct Kljuc {
  // Wrapping the probe lets the map search compare through the operator< overloads below, so no
  // std::string is built for each lookup.
  std::string_view s;
};

// Compares as unsigned bytes, and a prefix sorts first. For "ab" against "abc" the loop runs two
// equal steps, then the size test returns -1.
inline int Uporedi(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Both argument orders are provided because a heterogeneous search may compare key against probe
// and probe against key.
inline bool operator<(const std::string& a, Kljuc b) { return Uporedi(a, b.s) < 0; }
inline bool operator<(Kljuc a, const std::string& b) { return Uporedi(a.s, b) < 0; }

// The size check comes first, so names of different lengths never reach the byte loop.
inline bool Isto(std::string_view a, std::string_view b) { return a.size() == b.size() && Uporedi(a, b) == 0; }

// The member of an object, or null.
const json* Clan(const json& objekat, std::string_view ime) {
  // get_ref throws if objekat is not an object. Every caller here tests is_object before calling.
  const auto& mapa = objekat.get_ref<const json::object_t&>();
  auto it = mapa.find(Kljuc{ime});
  return it == mapa.end() ? nullptr : &it->second;
}

// Names shown in error messages. Every type not listed falls to the default, including all three
// numeric kinds.
const char* ImeTipa(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "bool";
    case json::value_t::string: return "tekst";
    case json::value_t::binary: return "pouzdan tekst";
    case json::value_t::array: return "lista";
    case json::value_t::object: return "mapa";
    default: return "broj";
  }
}

// Null, false, zero, NaN, empty text, empty binary and an empty list or map are false. So 0.0 and
// "" are false, while " " and [0] are true.
bool Istinito(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return false;
    case json::value_t::boolean: return v.get<bool>();
    case json::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case json::value_t::number_float: {
      double d = v.get<double>();
      return d != 0 && !std::isnan(d);
    }
    case json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case json::value_t::binary: return !v.get_binary().empty();
    case json::value_t::array:
    case json::value_t::object: return !v.empty();
    default: return false;
  }
}

// A number as an exact integer when it is one within range.
bool KaoCeo(const json& v, std::int64_t& r) {
  // The library also reports an unsigned number as an integer, so unsigned values are excluded
  // here and handled below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    r = v.get<std::int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    // An unsigned value above INT64_MAX, such as 2^63, has no int64 form. Floats also return
    // false, even 2.0, so callers fall back to double or report an error.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
    r = static_cast<std::int64_t>(u);
    return true;
  }
  return false;
}

// Index of a UTF-8 code point boundary: the byte offset of the n-th character.
std::size_t BajtZnaka(const std::string& s, std::size_t n) {
  // Only lead bytes (those not of the form 10xxxxxx) are counted. In "čaj", where č takes two
  // bytes, n=1 gives byte 2. An n at or past the character count gives s.size(), which works as an
  // end bound for substr.
  std::size_t znak = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (znak == n) return i;
      ++znak;
    }
  }
  return s.size();
}

// "čaj" is 4 bytes but 3 lead bytes, so it counts as 3 characters.
std::size_t BrojZnakova(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Renders one prepared instance into an output string. For the whole render, including nested
// includes and blocks, it holds the variable stack, the loop stack, and the step and size budgets.
class Izvrsilac {
 public:
  // The output may already hold text. Limits count only what this render appends, measured from
  // the string's size at construction.
  Izvrsilac(const Skup::Stanje& s, std::string& izlaz, const Ogranicenja& o, const json& koren)
      : s_(s),
        izlaz_(izlaz),
        o_(o),
        koren_(&koren),
        max_koraka_(o.max_koraka),
        // Where the output may end, saturated so that a huge limit cannot wrap around.
        kraj_izlaza_(o.max_izlaza > SIZE_MAX - izlaz.size() ? SIZE_MAX : izlaz.size() + o.max_izlaza) {}

  // The entry point and include and block nodes all render through this. The depth passes on so
  // nodes can refuse to nest past o_.max_dubina.
  void Instanca(std::int32_t indeks, int dubina) {
    const detalj::Instanca& in = s_.instance[static_cast<std::size_t>(indeks)];
    Telo(*in.sablon, in.telo, dubina);
  }

 private:
  // A variable on the stack. ime points at a name stored in a prepared node (its text or second
  // name), so no string is copied per assignment.
  struct Lokalna {
    const std::string* ime;
    const json* ref;  // the value, when it lives elsewhere (a list element, the data)
    json vlastita;    // the value, when ref is null
    const json& Vrednost() const { return ref != nullptr ? *ref : vlastita; }
  };
  // Position and length of an active for loop, read by loop and loop.field expressions.
  struct Petlja {
    std::size_t indeks, duzina;
  };

  // Greska never returns, which lets switch cases in Eval and its helpers end with it instead of a
  // return.
  [[noreturn]] void Greska(const Sablon& s, std::uint32_t linija, const std::string& poruka) {
    BaciIzvrsavanje(s.putanja, linija, poruka);
  }

  // Steps are counted per node and per loop iteration, so a long loop with an empty body still
  // uses up the budget.
  void Korak(const Sablon& s, std::uint32_t linija) {
    if (++koraci_ > max_koraka_) Greska(s, linija, "šablon je premašio dozvoljen broj koraka");
  }

  // The output check runs after each node, so one node may exceed the limit before the error is
  // raised.
  void Telo(const Sablon& s, const detalj::Telo& telo, int dubina) {
    for (const Cvor& c : telo) {
      Korak(s, c.linija);
      switch (c.vrsta) {
        case VrstaCvora::Tekst:
          izlaz_ += c.tekst;
          break;
        case VrstaCvora::Ispis: {
          const detalj::Izraz& e = s.izrazi[static_cast<std::size_t>(c.izraz)];
          // The fast path needs a function with a text form. It is skipped for a JS value escape,
          // which must see the typed value rather than text.
          if (e.vrsta == VrstaIzraza::Poziv && e.f->tekst && c.nacin.prvi != Bekstvo::JSVrednost) {
            // The common "{{ x | dinari }}": the text goes through a reused buffer.
            tekst_.clear();
            SaArgumentima(s, e, [&](Argumenti a) { e.f->tekst(a, tekst_); });
            IspisiTekst(tekst_, c.nacin, false);
            break;
          }
          // The result may live in slot_. Ispisi uses it up before slot_ is written again.
          Ispisi(Eval(s, c.izraz, slot_), c.nacin);
          break;
        }
        case VrstaCvora::Ako: {
          bool uradjeno = false;
          for (const Grana& g : c.grane) {
            // The first true branch wins, and later conditions are never evaluated.
            if (Istinito(Eval(s, g.uslov, slot_))) {
              Telo(s, g.telo, dubina);
              uradjeno = true;
              break;
            }
          }
          if (!uradjeno) Telo(s, c.inace, dubina);
          break;
        }
        case VrstaCvora::Za:
          Za(s, c, dubina);
          break;
        case VrstaCvora::Postavi: {
          // A fresh slot is used because the variable must own its value. v is copied from Eval's
          // reference even when that reference points into the data.
          json slot;
          json v = Eval(s, c.izraz, slot);
          Postavi(c.tekst, std::move(v));
          break;
        }
        case VrstaCvora::Ukljuci: {
          // Depth is checked before the data expression is evaluated.
          if (dubina >= o_.max_dubina) Greska(s, c.linija, "preduboko ugnežđena uključivanja");
          if (c.izraz >= 0) {
            json slot;
            const json& podaci = Eval(s, c.izraz, slot);
            // With its own data an included template sees nothing of the caller's variables.
            const json* koren = koren_;
            // All four scope markers are saved. The barrier hides every caller variable, and
            // petlje_baza_ keeps loop expressions inside the include from seeing the caller's
            // loops.
            std::size_t barijera = barijera_, okvir = okvir_, petlje = petlje_baza_, n = lokalne_.size();
            koren_ = &podaci;
            barijera_ = okvir_ = n;
            petlje_baza_ = petlje_.size();
            Instanca(c.cilj, dubina + 1);
            // Drops whatever the include set, returning the stack to its size before the call.
            lokalne_.resize(n);
            koren_ = koren;
            barijera_ = barijera;
            okvir_ = okvir;
            petlje_baza_ = petlje;
          } else {
            // Without its own data, an include shares the caller's variables and root, but its own
            // assignments are dropped on return.
            UOkviru([&] { Instanca(c.cilj, dubina + 1); });
          }
          break;
        }
        case VrstaCvora::Blok:
          if (dubina >= o_.max_dubina) Greska(s, c.linija, "preduboko ugnežđeni blokovi");
          // A block is rendered like an include without data.
          UOkviru([&] { Instanca(c.cilj, dubina + 1); });
          break;
      }
      // The check runs after every node, nested ones included, so runaway output stops near where
      // it grows.
      if (izlaz_.size() > kraj_izlaza_) Greska(s, c.linija, "šablon je premašio dozvoljenu veličinu");
    }
  }

  // Variables set inside stay inside.
  template <class F>
  void UOkviru(F&& f) {
    // Each call saves the previous frame start, so frames nest and unwind in order.
    std::size_t okvir = okvir_, n = lokalne_.size();
    okvir_ = n;
    f();
    lokalne_.resize(n);
    okvir_ = okvir;
  }

  void Postavi(const std::string& ime, json v) {
    // Only the current frame is searched, newest first. A name set again in the same frame is
    // overwritten in place; a name from an outer frame gets a new shadowing entry.
    for (std::size_t i = lokalne_.size(); i > okvir_; --i) {
      Lokalna& l = lokalne_[i - 1];
      if (Isto(*l.ime, ime)) {
        // ref is cleared so that Vrednost returns the owned value instead of the old reference.
        l.ref = nullptr;
        l.vlastita = std::move(v);
        return;
      }
    }
    // The deque keeps existing elements in place on push_back, so references returned by Ime stay
    // valid.
    lokalne_.push_back(Lokalna{&ime, nullptr, std::move(v)});
  }

  // A null sequence counts as empty and renders the else body. Any other non-list, non-map value
  // is an error.
  void Za(const Sablon& s, const Cvor& c, int dubina) {
    json slot;
    // niz may point into slot. slot lives for the whole loop, so references to its elements stay
    // valid across iterations.
    const json& niz = Eval(s, c.izraz, slot);
    std::size_t n = 0;
    if (niz.is_array() || niz.is_object()) {
      n = niz.size();
    } else if (!niz.is_null()) {
      Greska(s, c.linija, std::string("for ne može proći kroz vrednost tipa ") + ImeTipa(niz));
    }
    if (n == 0) {
      // The else body gets its own frame, so its assignments do not outlive it.
      UOkviru([&] { Telo(s, c.inace, dubina); });
      return;
    }
    std::size_t okvir = okvir_, pre = lokalne_.size();
    bool dve = !c.ime2.empty();
    // Loop variables sit below the frame start, so an assignment in the body cannot overwrite
    // them; it adds a shadowing entry instead.
    lokalne_.push_back(Lokalna{&c.tekst, nullptr, json()});
    if (dve) lokalne_.push_back(Lokalna{&c.ime2, nullptr, json()});
    okvir_ = lokalne_.size();
    petlje_.push_back(Petlja{0, n});
    // The first name gets a key or index (its own value) or the element itself (a reference);
    // the second name, when there is one, the element.
    auto krug = [&](std::size_t i, const json* ref1, json vlastita1, const json* ref2) {
      Korak(s, c.linija);
      petlje_.back().indeks = i;
      lokalne_[pre] = Lokalna{&c.tekst, ref1, std::move(vlastita1)};
      if (dve) lokalne_[pre + 1] = Lokalna{&c.ime2, ref2, json()};
      Telo(s, c.telo, dubina);
      // okvir_ here still equals the size just after the loop variables, because every nested
      // construct restores it.
      lokalne_.resize(okvir_);
    };
    if (niz.is_array()) {
      for (std::size_t i = 0; i < n; ++i) {
        if (dve) {
          // With two names over a list, the first name is the index: over [a,b] the pairs are
          // (0,a) and (1,b).
          krug(i, nullptr, json(i), &niz[i]);
        } else {
          krug(i, &niz[i], json(), nullptr);
        }
      }
    } else {
      // A map gives its keys, or with two names its keys and values, in key order.
      std::size_t i = 0;
      // Each key is copied into an owned value, and the value is referenced where it lives.
      for (auto it = niz.begin(); it != niz.end(); ++it, ++i) krug(i, nullptr, json(it.key()), &it.value());
    }
    // The loop entry and the variables are removed in reverse order of their pushes.
    petlje_.pop_back();
    lokalne_.resize(pre);
    okvir_ = okvir;
  }

  // The innermost variable is found first, and the search stops at the barrier. Otherwise the
  // result is a top-level member of the root, which only an object root can supply, or else the
  // shared null. An unknown name is therefore not an error.
  const json& Ime(const std::string& ime) const {
    for (std::size_t i = lokalne_.size(); i > barijera_; --i) {
      const Lokalna& l = lokalne_[i - 1];
      if (Isto(*l.ime, ime)) return l.Vrednost();
    }
    if (koren_->is_object()) {
      if (const json* v = Clan(*koren_, ime)) return *v;
    }
    return kNista;
  }

  // `deo` lives inside `slot`: move it out before slot is overwritten.
  static const json& Izvuci(const json& celina, const json& deo, json& slot) {
    // When the container is not the slot, deo lives in the data, a variable or a literal and can
    // be returned directly.
    if (&celina != &slot) return deo;
    // deo is moved out through a temporary: assigning it straight into slot would destroy the
    // container that holds it during the assignment.
    json t = std::move(const_cast<json&>(deo));
    slot = std::move(t);
    return slot;
  }

  // The result is either a reference into the data, a variable, a literal or kNista, or slot after
  // being written. Subexpressions that must live alongside another value use their own slots
  // (slot2, sl).
  const json& Eval(const Sablon& s, std::int32_t i, json& slot) {
    const detalj::Izraz& e = s.izrazi[static_cast<std::size_t>(i)];
    switch (e.vrsta) {
      case VrstaIzraza::Literal:
        return e.literal;
      case VrstaIzraza::Ime:
        return Ime(e.ime);
      case VrstaIzraza::Petlja: {
        // Outside any loop, or past an include boundary, loop is read as an ordinary name.
        if (petlje_.size() <= petlje_baza_) return Ime(e.ime);
        const Petlja& p = petlje_.back();
        // index counts from 1 and index0 from 0. For the third pass of five: index 3, index0 2,
        // first false, last false, length 5.
        slot = json{{"index", p.indeks + 1}, {"index0", p.indeks}, {"first", p.indeks == 0},
                    {"last", p.indeks + 1 == p.duzina}, {"length", p.duzina}};
        return slot;
      }
      case VrstaIzraza::PetljaPolje: {
        // Outside a loop every loop field is null.
        if (petlje_.size() <= petlje_baza_) return kNista;
        const Petlja& p = petlje_.back();
        switch (e.polje_petlje) {
          case PoljePetlje::Index: slot = p.indeks + 1; break;
          case PoljePetlje::Index0: slot = p.indeks; break;
          case PoljePetlje::First: slot = p.indeks == 0; break;
          case PoljePetlje::Last: slot = p.indeks + 1 == p.duzina; break;
          case PoljePetlje::Length: slot = p.duzina; break;
        }
        return slot;
      }
      case VrstaIzraza::Polje: {
        // The object may be in slot; Izvuci handles that case.
        const json& a = Eval(s, e.a, slot);
        if (a.is_object()) {
          const json* v = Clan(a, e.ime);
          return v == nullptr ? kNista : Izvuci(a, *v, slot);
        }
        // Fields of null are null, so a chain like a.b.c over missing data ends in null rather
        // than an error.
        if (a.is_null()) return kNista;
        Greska(s, e.linija, "vrednost tipa " + std::string(ImeTipa(a)) + " nema polje \"" + e.ime + "\"");
      }
      case VrstaIzraza::Indeks: {
        // a may live in slot, so the key gets slot2 and does not overwrite it.
        const json& a = Eval(s, e.a, slot);
        json slot2;
        const json& k = Eval(s, e.b, slot2);
        return Indeks(s, e, a, k, slot);
      }
      case VrstaIzraza::Isecak:
        return Isecak(s, e, slot);
      case VrstaIzraza::Poziv:
        return Poziv(s, e, slot);
      case VrstaIzraza::Lista: {
        // Each element is evaluated into its own temporary and copied into the list.
        json r = json::array();
        for (std::uint32_t k = 0; k < e.argn; ++k) {
          json sl;
          r.push_back(Eval(s, s.argumenti[e.arg0 + k], sl));
        }
        slot = std::move(r);
        return slot;
      }
      case VrstaIzraza::Ne: {
        // Truth is read before slot is overwritten with the bool.
        bool b = !Istinito(Eval(s, e.a, slot));
        slot = b;
        return slot;
      }
      case VrstaIzraza::Minus: {
        const json& a = Eval(s, e.a, slot);
        std::int64_t v;
        json r;
        // INT64_MIN has no positive int64 counterpart, so it goes through double like floats do:
        // its negation becomes 9.223372036854776e18.
        if (KaoCeo(a, v) && v != INT64_MIN) {
          r = -v;
        } else if (a.is_number()) {
          r = -a.get<double>();
        } else {
          Greska(s, e.linija, std::string("- ne važi za vrednost tipa ") + ImeTipa(a));
        }
        slot = std::move(r);
        return slot;
      }
      case VrstaIzraza::Binarni: {
        const json& a = Eval(s, e.a, slot);
        json slot2;
        const json& b = Eval(s, e.b, slot2);
        json r = Binarni(s, e, a, b);
        slot = std::move(r);
        return slot;
      }
      case VrstaIzraza::I: {
        const json& a = Eval(s, e.a, slot);
        // The operand itself is returned, not a bool: "" and x gives "", and 0 or "n" gives "n".
        // The right side is evaluated only when needed, and it reuses slot because a is no longer
        // used.
        if (!Istinito(a)) return a;
        return Eval(s, e.b, slot);
      }
      case VrstaIzraza::Ili: {
        const json& a = Eval(s, e.a, slot);
        if (Istinito(a)) return a;
        return Eval(s, e.b, slot);
      }
      case VrstaIzraza::Uslovni: {
        bool uslov = Istinito(Eval(s, e.a, slot));
        if (uslov) return Eval(s, e.b, slot);
        // A negative index marks a missing else part, which yields null.
        if (e.c < 0) return kNista;
        return Eval(s, e.c, slot);
      }
    }
    // Reached only when the kind matches none of the cases above.
    return kNista;
  }

  // Indexing null gives null. A negative index counts from the end: for a list of 3, -1 gives the
  // element at 2 and -4 gives null.
  const json& Indeks(const Sablon& s, const detalj::Izraz& e, const json& a, const json& k, json& slot) {
    if (a.is_null()) return kNista;
    std::int64_t i;
    if (a.is_object()) {
      if (!k.is_string()) Greska(s, e.linija, "ključ mape mora biti tekst");
      const json* v = Clan(a, k.get_ref<const std::string&>());
      return v == nullptr ? kNista : Izvuci(a, *v, slot);
    }
    if (a.is_array()) {
      // A float index fails even when whole, such as 1.0.
      if (!KaoCeo(k, i)) Greska(s, e.linija, "indeks liste mora biti ceo broj");
      auto n = static_cast<std::int64_t>(a.size());
      if (i < 0) i += n;
      if (i < 0 || i >= n) return kNista;
      return Izvuci(a, a[static_cast<std::size_t>(i)], slot);
    }
    if (a.is_string()) {
      if (!KaoCeo(k, i)) Greska(s, e.linija, "indeks teksta mora biti ceo broj");
      const std::string& t = a.get_ref<const std::string&>();
      // Text is indexed by UTF-8 character: "čaj"[0] gives the two-byte "č" and "čaj"[-1] gives
      // "j". The piece is new text, so it goes into slot.
      auto n = static_cast<std::int64_t>(BrojZnakova(t));
      if (i < 0) i += n;
      if (i < 0 || i >= n) return kNista;
      std::size_t od = BajtZnaka(t, static_cast<std::size_t>(i));
      std::size_t do_ = BajtZnaka(t, static_cast<std::size_t>(i) + 1);
      json r = t.substr(od, do_ - od);
      slot = std::move(r);
      return slot;
    }
    Greska(s, e.linija, std::string("vrednost tipa ") + ImeTipa(a) + " se ne može indeksirati");
  }

  // A missing or null bound defaults to the start or the end. A negative bound counts from the end
  // and is clamped at 0, and a bound past the end becomes n. For "abcde" with only a start of -2,
  // od=3 and do_=5, giving "de"; a start of 4 with an end of 1 gives an empty result.
  const json& Isecak(const Sablon& s, const detalj::Izraz& e, json& slot) {
    const json& a = Eval(s, e.a, slot);
    if (a.is_null()) return kNista;
    if (!a.is_array() && !a.is_string()) {
      Greska(s, e.linija, std::string("vrednost tipa ") + ImeTipa(a) + " se ne može seći");
    }
    std::int64_t n = a.is_array() ? static_cast<std::int64_t>(a.size())
                                  : static_cast<std::int64_t>(BrojZnakova(a.get_ref<const std::string&>()));
    auto granica = [&](std::int32_t idx, std::int64_t podrazumevano) {
      if (idx < 0) return podrazumevano;
      json sl;
      const json& v = Eval(s, idx, sl);
      if (v.is_null()) return podrazumevano;
      std::int64_t g;
      if (!KaoCeo(v, g)) Greska(s, e.linija, "granica isečka mora biti ceo broj");
      if (g < 0) g = std::max<std::int64_t>(0, g + n);
      return std::min(g, n);
    };
    std::int64_t od = granica(e.b, 0), do_ = granica(e.c, n);
    if (do_ < od) do_ = od;
    json r;
    if (a.is_array()) {
      r = json::array();
      // The elements are copied into a new list.
      for (std::int64_t i = od; i < do_; ++i) r.push_back(a[static_cast<std::size_t>(i)]);
    } else {
      const std::string& t = a.get_ref<const std::string&>();
      // Character bounds are converted to byte offsets before substr.
      std::size_t b0 = BajtZnaka(t, static_cast<std::size_t>(od)), b1 = BajtZnaka(t, static_cast<std::size_t>(do_));
      r = t.substr(b0, b1 - b0);
    }
    slot = std::move(r);
    return slot;
  }

  // Evaluates the arguments of a call and hands them to `poziv`; a failure inside names the spot.
  template <class F>
  void SaArgumentima(const Sablon& s, const detalj::Izraz& e, F&& poziv) {
    // Up to four arguments stay on the stack and more use vectors. Each argument has its own slot,
    // since all the pointers must stay valid together while the function runs.
    constexpr std::size_t kMalo = 4;
    std::array<json, kMalo> mala;
    std::array<const json*, kMalo> mali_pok{};
    std::vector<json> velika;
    std::vector<const json*> veliki_pok;
    json* slotovi = mala.data();
    const json** pok = mali_pok.data();
    if (e.argn > kMalo) {
      velika.resize(e.argn);
      veliki_pok.resize(e.argn);
      slotovi = velika.data();
      pok = veliki_pok.data();
    }
    // Arguments are evaluated left to right, all before the call.
    for (std::uint32_t k = 0; k < e.argn; ++k) pok[k] = &Eval(s, s.argumenti[e.arg0 + k], slotovi[k]);
    // A std::exception from the function becomes a render error carrying this template's path and
    // line.
    try {
      poziv(Argumenti(pok, e.argn));
    } catch (const std::exception& ex) {
      Greska(s, e.linija, ex.what());
    }
  }

  // The value form is used when the function has one; otherwise the text form produces a string
  // value.
  const json& Poziv(const Sablon& s, const detalj::Izraz& e, json& slot) {
    json r;
    SaArgumentima(s, e, [&](Argumenti a) {
      if (e.f->vrednost) {
        r = e.f->vrednost(a);
      } else {
        std::string t;
        e.f->tekst(a, t);
        r = std::move(t);
      }
    });
    slot = std::move(r);
    return slot;
  }

  // Equality and inequality use json's own operators, so values of different kinds compare unequal
  // without an error.
  json Binarni(const Sablon& s, const detalj::Izraz& e, const json& a, const json& b) {
    switch (e.op) {
      case Op::Jednako: return a == b;
      case Op::Razlicito: return a != b;
      case Op::Manje:
      case Op::ManjeJednako:
      case Op::Vece:
      case Op::VeceJednako: {
        int p;
        if (a.is_number() && b.is_number()) {
          std::int64_t x, y;
          // Two exact integers compare exactly. A float, or an unsigned value above INT64_MAX,
          // sends both sides through double.
          if (KaoCeo(a, x) && KaoCeo(b, y)) {
            p = x < y ? -1 : x > y ? 1 : 0;
          } else {
            double dx = a.get<double>(), dy = b.get<double>();
            // Any ordering against NaN is false, including <= and >=.
            if (std::isnan(dx) || std::isnan(dy)) return false;
            p = dx < dy ? -1 : dx > dy ? 1 : 0;
          }
        } else if (a.is_string() && b.is_string()) {
          int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
          p = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else {
          Greska(s, e.linija, std::string("ne mogu se porediti ") + ImeTipa(a) + " i " + ImeTipa(b));
        }
        switch (e.op) {
          case Op::Manje: return p < 0;
          case Op::ManjeJednako: return p <= 0;
          case Op::Vece: return p > 0;
          default: return p >= 0;
        }
      }
      case Op::U:
      case Op::NijeU: {
        bool ima = false;
        // In text this is a substring test, in a list an equality search, and in a map a key test
        // where a non-text key is simply not found. In null it never finds anything.
        if (b.is_string()) {
          if (!a.is_string()) Greska(s, e.linija, "u tekstu se može tražiti samo tekst");
          ima = b.get_ref<const std::string&>().find(a.get_ref<const std::string&>()) != std::string::npos;
        } else if (b.is_array()) {
          for (const json& x : b) {
            if (x == a) {
              ima = true;
              break;
            }
          }
        } else if (b.is_object()) {
          ima = a.is_string() && b.contains(a.get_ref<const std::string&>());
        } else if (!b.is_null()) {
          Greska(s, e.linija, std::string("in ne važi za vrednost tipa ") + ImeTipa(b));
        }
        return e.op == Op::U ? ima : !ima;
      }
      case Op::Spoj: {
        // Both calls share pomocni_, so the left text is copied into r before the right side is
        // converted.
        std::string r(KaoTekst(a, pomocni_));
        r += KaoTekst(b, pomocni_);
        return r;
      }
      default:
        break;
    }
    // Arithmetic.
    if (e.op == Op::Plus && a.is_string() && b.is_string()) {
      return a.get_ref<const std::string&>() + b.get_ref<const std::string&>();
    }
    if (e.op == Op::Plus && a.is_array() && b.is_array()) {
      json r = a;
      for (const json& x : b) r.push_back(x);
      return r;
    }
    if (!a.is_number() || !b.is_number()) {
      Greska(s, e.linija, std::string("račun ne važi za ") + ImeTipa(a) + " i " + ImeTipa(b));
    }
    std::int64_t x, y, r;
    // Integer arithmetic stays exact while it fits in int64. On overflow the same operation is
    // redone in double, so INT64_MAX + 1 becomes 9.223372036854776e18.
    bool celi = KaoCeo(a, x) && KaoCeo(b, y);
    double dx = a.get<double>(), dy = b.get<double>();
    switch (e.op) {
      case Op::Plus:
        if (celi && !__builtin_add_overflow(x, y, &r)) return r;
        return dx + dy;
      case Op::Minus:
        if (celi && !__builtin_sub_overflow(x, y, &r)) return r;
        return dx - dy;
      case Op::Puta:
        if (celi && !__builtin_mul_overflow(x, y, &r)) return r;
        return dx * dy;
      // Division always goes through double: 7 / 2 gives 3.5.
      case Op::Podeljeno:
        if (dy == 0) Greska(s, e.linija, "deljenje nulom");
        return dx / dy;
      case Op::Ostatak:
        if (dy == 0) Greska(s, e.linija, "deljenje nulom");
        // x % -1 is always 0, and INT64_MIN % -1 would overflow, so -1 is answered directly. The
        // result takes the sign of x: -7 % 3 gives -1.
        if (celi) return y == -1 ? 0 : x % y;
        return std::fmod(dx, dy);
      default:
        break;
    }
    // Reached for operators no case handles; the result is null.
    return nullptr;
  }

  // A JS value escape serialises the typed value, not its text. Inside an attribute, the literal
  // is then HTML-escaped.
  void Ispisi(const json& v, const Nacin& n) {
    if (n.prvi == Bekstvo::JSVrednost) {
      if (!n.html_posle) {
        JSLiteral(v, izlaz_);
      } else {
        pom1_.clear();
        JSLiteral(v, pom1_);
        EscapeHTML(pom1_, izlaz_);
      }
      return;
    }
    // Text goes out unescaped only where the context allows it and only for values JePouzdan
    // accepts as HTML. Everything else is escaped.
    if (n.sirovo && JePouzdan(v, kPodtipHTML)) {
      izlaz_ += KaoTekst(v, pomocni_);
      return;
    }
    IspisiTekst(KaoTekst(v, pomocni_), n, JePouzdan(v, kPodtipURL));
  }

  void IspisiTekst(std::string_view t, const Nacin& n, bool pouzdan_url) {
    Bekstvo b = n.prvi;
    // A value carrying the URL subtype skips the URL filter and is only normalised.
    if (b == Bekstvo::URLFilter && pouzdan_url) b = Bekstvo::URLNormalizuj;
    // Escapes chain through pom1_ and pom2_: the first escape, then CSS string escaping for a CSS
    // url, then HTML escaping inside an attribute. A value in style="background:url(...)" gets all
    // three in that order.
    if (!n.css_posle && !n.html_posle) {
      Primeni(b, t, izlaz_);
      return;
    }
    pom1_.clear();
    Primeni(b, t, pom1_);
    std::string_view sada = pom1_;
    if (n.css_posle) {
      if (!n.html_posle) {
        EscapeCSSNiska(sada, izlaz_);
        return;
      }
      pom2_.clear();
      EscapeCSSNiska(sada, pom2_);
      sada = pom2_;
    }
    EscapeHTML(sada, izlaz_);
  }

  static void Primeni(Bekstvo b, std::string_view t, std::string& izlaz) {
    switch (b) {
      case Bekstvo::HTML: EscapeHTML(t, izlaz); break;
      case Bekstvo::JSNiska: EscapeJSNiska(t, izlaz); break;
      case Bekstvo::CSSVrednost: FiltrirajCSS(t, izlaz); break;
      case Bekstvo::CSSNiska: EscapeCSSNiska(t, izlaz); break;
      case Bekstvo::URLFilter: FiltrirajURL(t, izlaz); break;
      case Bekstvo::URLBezSeme: NormalizujURL(t, izlaz, true); break;
      case Bekstvo::URLNormalizuj: NormalizujURL(t, izlaz); break;
      case Bekstvo::URLKodiraj: KodirajURL(t, izlaz); break;
      case Bekstvo::JSVrednost: JSLiteral(json(std::string(t)), izlaz); break;
    }
  }

  const Skup::Stanje& s_;
  std::string& izlaz_;
  const Ogranicenja& o_;
  const json* koren_;
  std::uint64_t max_koraka_;
  std::size_t kraj_izlaza_;
  std::uint64_t koraci_ = 0;
  // A deque, so that a reference to a variable's value stays valid while others are added.
  std::deque<Lokalna> lokalne_;
  std::size_t barijera_ = 0;  // variables below are hidden (inside an include with its own data)
  std::size_t okvir_ = 0;     // set assigns at or above this index
  std::vector<Petlja> petlje_;
  // Loop-stack size at the current include boundary. Loops below it belong to the caller and are
  // invisible to loop expressions.
  std::size_t petlje_baza_ = 0;
  // Scratch buffers reused across nodes, so a print does not allocate a fresh string each time.
  std::string pomocni_, pom1_, pom2_, tekst_;
  // A value printed or tested is used up at once, before anything else is evaluated, so one
  // slot serves every such node.
  json slot_;
};

}  // namespace

// An unknown entry name raises an error naming the set. Otherwise rendering starts at depth 0 with
// podaci as the root and appends to izlaz.
void Skup::Izvrsi(std::string_view ulaz, const json& podaci, std::string& izlaz, const Ogranicenja& ogr) const {
  auto it = s_->ulazi.find(ulaz);
  if (it == s_->ulazi.end()) {
    throw GreskaIzvrsavanja(s_->ime + ": šablon \"" + std::string(ulaz) + "\" nije pripremljen");
  }
  Izvrsilac iz(*s_, izlaz, ogr, podaci);
  iz.Instanca(it->second, 0);
}

}  // namespace kalmo::tmpl
