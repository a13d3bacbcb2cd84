/*
 * Turns the company settings into on/off flags for the four modules. Every flag needs firma_rezim
 * to be "pun" plus its own setting, and ModulUkljucen builds the whole map and then picks one
 * entry.
 */
#include "config/moduli.h"

namespace kalmo::config {

namespace {

std::string Vrednost(const std::map<std::string, std::string>& p, const std::string& kljuc) {
  auto it = p.find(kljuc);
  return it == p.end() ? std::string() : it->second;
}

}  // namespace

std::map<std::string, bool> SviModuli(const std::map<std::string, std::string>& p) {
  std::string rezim = Vrednost(p, "firma_rezim");
  // An absent or empty mode reads as "samo_evidencija", which is not "pun", so every module is
  // off.
  if (rezim.empty()) rezim = "samo_evidencija";
  const bool pun = rezim == "pun";
  // Exact, case-sensitive comparisons: "Da" is not "da".
  return {
      {std::string(Modul::Pdv), pun && Vrednost(p, "firma_pdv_obveznik") == "da"},
      {std::string(Modul::Fiskalizacija), pun && Vrednost(p, "firma_fiskalizacija") == "da"},
      {std::string(Modul::Kpo), pun && Vrednost(p, "firma_pravni_oblik") == "pausalac"},
      {std::string(Modul::Dvojno), pun && Vrednost(p, "firma_pravni_oblik") == "doo"},
  };
}

bool ModulUkljucen(const std::map<std::string, std::string>& p, std::string_view modul) {
  auto svi = SviModuli(p);
  auto it = svi.find(std::string(modul));
  return it != svi.end() && it->second;
}

}  // namespace kalmo::config
