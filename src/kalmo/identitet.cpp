/*
 * Runs the access-control start-up steps in a fixed order. Permission rows are filled and pruned
 * first, with failures only logged. Then the TOTP key is loaded, the one step whose failure
 * returns nullopt. Last, the secrets still in clear are enciphered under that key.
 */
#include "kalmo/identitet.h"

#include "auth/kripto.h"
#include "db/sqlite/dozvole.h"
#include "db/sqlite/korisnici.h"
#include "log/log.h"
#include "middleware/dozvole.h"

namespace kalmo::app {

std::optional<std::string> PripremiPristup(sqlite::Baza& baza, const std::string& putanja_env) {
  try {
    sqlite::InicijalizujDozvole(baza, middleware::ImaDozvolu, middleware::SveAkcije());
  } catch (const std::exception& e) {
    log::Warn("greška pri inicijalizaciji dozvola", {{"error", e.what()}});
  }
  try {
    std::int64_t uklonjeno = sqlite::OcistiSirociceDoz(baza, middleware::SveAkcije());
    if (uklonjeno > 0) log::Info("uklonjene zastarele dozvole", {{"broj", uklonjeno}});
  } catch (const std::exception& e) {
    log::Warn("greška pri čišćenju dozvola", {{"error", e.what()}});
  }

  std::string kljuc;
  try {
    kljuc = auth::ucitajTotpKljuc(putanja_env);
  } catch (const std::exception& e) {
    log::Error("Greška pri učitavanju ključa za TOTP", {{"error", e.what()}});
    return std::nullopt;
  }

  try {
    // This runs after the key is loaded because enciphering uses it; a count of 0 logs nothing.
    int sifrovano = sqlite::ZasifrujPostojeceTotp(baza, kljuc);
    if (sifrovano > 0) log::Info("šifrovane postojeće TOTP tajne", {{"broj", sifrovano}});
  } catch (const std::exception& e) {
    log::Warn("greška pri šifrovanju postojećih TOTP tajni", {{"error", e.what()}});
  }
  return kljuc;
}

}  // namespace kalmo::app
