/*
 * Answers permission questions from two built-in lists, each made once on first use: every known
 * action in a fixed order, and the staff subset held in a set. ImaDozvolu picks the list by the
 * role string.
 */
#include "middleware/dozvole.h"

#include <algorithm>
#include <set>

#include "model/korisnik.h"

namespace kalmo::middleware {

const std::vector<std::string>& SveAkcije() {
  static const std::vector<std::string> akcije = {
      "artikal.dodaj",       "artikal.izmeni",     "artikal.obrisi",   "artikal.premesti",
      "kategorija.pregled",  "kategorija.dodaj",   "kategorija.izmeni", "kategorija.obrisi",
      "nabavka.pregled",     "nabavka.dodaj",      "nabavka.obrisi",   "dobavljac.pregled",
      "dobavljac.dodaj",     "dobavljac.izmeni",   "dobavljac.obrisi", "servis.pregled",
      "servis.dodaj",        "servis.izmeni",      "servis.obrisi",    "prodaja.pregled",
      "prodaja.dodaj",       "prodaja.obrisi",     "prodaja.storno",   "klijent.pregled",
      "klijent.dodaj",       "klijent.izmeni",     "klijent.obrisi",   "izvestaj.pregled",
      "podesavanja.pregled", "podesavanja.izmeni", "podesavanja.login_pozadina", "backup.pregled",
      "backup.pokreni",      "tema.lokalno",       "dashboard.prihod", "pdv.pregled",
      "pdv.dodaj",           "pdv.obrisi",
  };
  return akcije;
}

bool ImaDozvolu(const std::string& uloga, const std::string& akcija) {
  // What staff may do without an administrator's say.
  static const std::set<std::string, std::less<>> radnik = {
      "kategorija.pregled", "dobavljac.pregled", "dobavljac.dodaj", "dobavljac.izmeni", "servis.pregled",
      "servis.dodaj",       "servis.izmeni",     "prodaja.pregled", "prodaja.dodaj",    "klijent.pregled",
      "klijent.dodaj",      "klijent.izmeni",    "tema.lokalno",
  };
  // Checked first and before any lookup, so the superadmin passes even an action outside the list.
  if (uloga == model::Uloga::Superadmin) return true;
  if (uloga == model::Uloga::Admin) {
    const auto& sve = SveAkcije();
    // A linear scan of the 38 actions; an unknown action is refused even for an admin.
    return std::find(sve.begin(), sve.end(), akcija) != sve.end();
  }
  // Each of the 13 staff actions is also in the full list, so staff can never do what an admin may
  // not.
  if (uloga == model::Uloga::Radnik) return radnik.contains(akcija);
  return false;
}

}  // namespace kalmo::middleware
