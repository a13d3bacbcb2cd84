#include "model/artikal.h"

#include <charconv>
#include <limits>

namespace kalmo::model {

bool PratiLager(std::string_view tip) { return tip.empty() || tip == TipArtikla::Proizvod; }

double Artikal::CenaBezPdv() const { return ProdajnaCena / (1 + PdvStopa / 100); }

double Artikal::PdvIznos() const { return ProdajnaCena - CenaBezPdv(); }

bool KriticnaZaliha(const Artikal& a) { return a.PratiLager() && a.Kolicina <= a.KolicinMin; }

namespace {

// The number after the last "-": plain decimal digits, leading zeros allowed.
std::optional<std::int64_t> BrojSifre(std::string_view sifra) {
  auto crta = sifra.rfind('-');
  std::string_view rep = crta == std::string_view::npos ? sifra : sifra.substr(crta + 1);
  std::int64_t broj = 0;
  auto [kraj, greska] = std::from_chars(rep.data(), rep.data() + rep.size(), broj);
  if (greska != std::errc() || kraj != rep.data() + rep.size()) return std::nullopt;
  return broj;
}

}  // namespace

std::string SledecaSifra(std::string_view prefiks, const std::vector<std::string>& postojece) {
  std::int64_t najveci = 0;
  for (const auto& s : postojece) {
    // The largest number has no successor; such a code cannot be followed and is left out.
    if (auto b = BrojSifre(s); b && *b > najveci && *b < std::numeric_limits<std::int64_t>::max()) najveci = *b;
  }
  std::string broj = std::to_string(najveci + 1);
  if (broj.size() < 4) broj.insert(0, 4 - broj.size(), '0');
  std::string sifra(prefiks);
  sifra += '-';
  sifra += broj;
  return sifra;
}

}  // namespace kalmo::model
