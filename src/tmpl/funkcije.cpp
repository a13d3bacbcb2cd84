// The function registry and the engine's own few functions.

#include <cstdint>
#include <stdexcept>

#include "tmpl/unutrasnje.h"

namespace kalmo::tmpl {

namespace {

// Counts code points by skipping continuation bytes (10xxxxxx): "č" (C4 8D) counts as 1. An
// invalid lead byte still counts as one, and a stray continuation byte counts as none.
std::size_t DuzinaUTF8(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Both bounds are inclusive: Trazi(a, 1, 3, …) accepts one to three arguments.
void Trazi(Argumenti a, std::size_t od, std::size_t do_, const char* ime) {
  if (a.size() < od || a.size() > do_) {
    throw std::runtime_error(std::string(ime) + ": pogrešan broj argumenata");
  }
}

// A float is accepted only when it is whole: 3.0 gives 3, while 3.5 throws.
std::int64_t CeoArgument(const json& v, const char* ime) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
  }
  throw std::runtime_error(std::string(ime) + ": očekivan ceo broj");
}

}  // namespace

Funkcije Funkcije::Osnovne() {
  Funkcije f;
  f.Registruj("length", [](Argumenti a) -> json {
    Trazi(a, 1, 1, "length");
    const json& v = *a[0];
    if (v.is_string()) return DuzinaUTF8(v.get_ref<const std::string&>());
    if (v.is_array() || v.is_object()) return v.size();
    // null has length 0, so a missing value can be measured without an error.
    if (v.is_null()) return 0;
    throw std::runtime_error("length: vrednost nema dužinu");
  });
  // The second argument stands in for a missing value or an empty text.
  f.Registruj("default", [](Argumenti a) -> json {
    Trazi(a, 2, 2, "default");
    const json& v = *a[0];
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return *a[1];
    return v;
  });
  f.Registruj("join", [](Argumenti a) -> json {
    Trazi(a, 1, 2, "join");
    const json& lista = *a[0];
    // A missing list joins to empty text instead of failing.
    if (lista.is_null()) return "";
    if (!lista.is_array()) throw std::runtime_error("join: očekivana lista");
    std::string sep;
    if (a.size() == 2) {
      if (!a[1]->is_string()) throw std::runtime_error("join: razdvajač mora biti tekst");
      sep = a[1]->get<std::string>();
    }
    std::string r, pom;
    bool prvi = true;
    for (const json& e : lista) {
      if (!prvi) r += sep;
      prvi = false;
      // Elements are converted by KaoTekst: text as is, numbers in digits, null as empty text.
      r += detalj::KaoTekst(e, pom);
    }
    return r;
  });
  f.Registruj("range", [](Argumenti a) -> json {
    Trazi(a, 1, 3, "range");
    std::int64_t od = 0, do_ = 0, korak = 1;
    if (a.size() == 1) {
      do_ = CeoArgument(*a[0], "range");
    } else {
      od = CeoArgument(*a[0], "range");
      do_ = CeoArgument(*a[1], "range");
      if (a.size() == 3) korak = CeoArgument(*a[2], "range");
    }
    if (korak == 0) throw std::runtime_error("range: korak ne sme biti nula");
    // The limit is checked before each push, so a result has at most 1,000,000 elements and
    // range(2000000) throws.
    constexpr std::int64_t kNajvise = 1'000'000;
    json r = json::array();
    // The direction of the step chooses the test: range(5) gives 0 to 4, and range(5, 0, -2) gives
    // 5, 3, 1.
    for (std::int64_t i = od; korak > 0 ? i < do_ : i > do_; i += korak) {
      if (r.size() >= kNajvise) throw std::runtime_error("range: previše elemenata");
      r.push_back(i);
      // The loop stops before i += korak would overflow: range(INT64_MAX - 1, INT64_MAX, 5) pushes
      // one value, then breaks.
      if ((korak > 0 && i > INT64_MAX - korak) || (korak < 0 && i < INT64_MIN - korak)) break;
    }
    return r;
  });
  return f;
}

// Registering a name again resets its entry, so a value function and a text function under the
// same name never remain together, and the name keeps its place in lista_. Entries live behind
// unique_ptr, so the pointers returned by Nadji stay valid as lista_ grows.
Funkcije::Unos& Funkcije::Mesto(std::string ime) {
  for (auto& [i, unos] : lista_) {
    if (i == ime) {
      *unos = Unos{};
      return *unos;
    }
  }
  lista_.emplace_back(std::move(ime), std::make_unique<Unos>());
  return *lista_.back().second;
}

void Funkcije::Registruj(std::string ime, Funkcija f) { Mesto(std::move(ime)).vrednost = std::move(f); }

void Funkcije::RegistrujTekst(std::string ime, TekstFunkcija f) { Mesto(std::move(ime)).tekst = std::move(f); }

// This is a linear search; Mesto keeps each name to a single entry, so the first match is the only
// one.
const Funkcije::Unos* Funkcije::Nadji(std::string_view ime) const {
  for (const auto& [i, unos] : lista_) {
    if (i == ime) return unos.get();
  }
  return nullptr;
}

}  // namespace kalmo::tmpl
