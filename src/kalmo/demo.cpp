/*
 * Hashes the password once and looks the Demo user up by name. It then either creates that user as
 * admin or updates its password and reactivates it. Each failure goes to Omotaj with a prefix
 * naming the step.
 */
#include "kalmo/demo.h"

#include "auth/auth.h"
#include "db/greske.h"
#include "log/log.h"

namespace kalmo::app {

void postaviDemoKorisnika(const db::KorisniciRepository& korisnici, const std::string& lozinka) {
  const std::string p = "kalmo: postaviDemoKorisnika";
  std::string hash;
  try {
    hash = auth::HashujLozinku(lozinka);
  } catch (...) {
    Omotaj(p);
  }
  std::optional<model::Korisnik> postojeci;
  try {
    postojeci = korisnici.DohvatiPoImenu("Demo");
  } catch (const db::ErrNemaRedova&) {
  } catch (...) {
    Omotaj(p);
  }
  // An ErrNemaRedova from the lookup leaves postojeci empty, which leads here to creating the
  // user.
  if (!postojeci) {
    try {
      korisnici.Kreiraj("Demo", hash, std::string(model::Uloga::Admin));
    } catch (...) {
      Omotaj(p + ": kreiranje");
    }
    log::Info("demo korisnik kreiran", {{"korisnik", "Demo"}});
    return;
  }
  try {
    korisnici.PromeniLozinku(postojeci->ID, hash);
  } catch (...) {
    Omotaj(p + ": lozinka");
  }
  if (!postojeci->Aktivan) {
    try {
      korisnici.AzurirajAktivan(postojeci->ID, true);
    } catch (...) {
      Omotaj(p + ": aktivan");
    }
  }
  log::Info("demo korisnik resetovan", {{"korisnik", "Demo"}});
}

}  // namespace kalmo::app
