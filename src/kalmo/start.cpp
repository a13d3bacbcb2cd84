#include "kalmo/start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "config/env.h"
#include "config/firstrun.h"
#include "config/setup.h"
#include "db/sqlite/baza.h"
#include "db/sqlite/migracije.h"
#include "http/ruter.h"
#include "http/server.h"
#include "kalmo/rute.h"
#include "auth/auth.h"
#include "auth/authlog.h"
#include "handler/handler.h"
#include "kalmo/backup.h"
#include "kalmo/demo.h"
#include "kalmo/identitet.h"
#include "kalmo/poslovi.h"
#include "log/log.h"

namespace kalmo::app {

namespace fs = std::filesystem;

Rezim RezimIz(const std::string& kalmo_env) {
  if (kalmo_env == "production") return Rezim::Produkcija;
  if (kalmo_env == "demo") return Rezim::Demo;
  return Rezim::Razvoj;
}

Izvori IzaberiIzvore(Rezim rezim) {
  std::error_code ec;
  auto radni = res::Disk(".");
  Izvori i;
  i.sabloni = fs::exists("web/templates", ec) ? radni : res::Ugradjeni();
  i.migracije = fs::exists("migrations", ec) ? radni : res::Ugradjeni();
  i.staticki = rezim == Rezim::Razvoj ? res::Disk("web/static") : nullptr;
  if (!i.staticki) {
    // The compiled-in tree seen from web/static, so both sources answer the same paths.
    class Podfolder final : public res::FajlSistem {
     public:
      explicit Podfolder(std::shared_ptr<const res::FajlSistem> osnova) : osnova_(std::move(osnova)) {}
      std::optional<std::string> Procitaj(std::string_view p) const override { return osnova_->Procitaj(Pun(p)); }
      std::optional<res::Info> Stat(std::string_view p) const override { return osnova_->Stat(Pun(p)); }
      std::vector<res::Unos> Lista(std::string_view p) const override { return osnova_->Lista(Pun(p)); }
      std::optional<std::string_view> Pogledaj(std::string_view p) const override { return osnova_->Pogledaj(Pun(p)); }
      std::string Opis() const override { return osnova_->Opis() + ": web/static"; }

     private:
      static std::string Pun(std::string_view p) {
        return p.empty() ? std::string("web/static") : "web/static/" + std::string(p);
      }
      std::shared_ptr<const res::FajlSistem> osnova_;
    };
    i.staticki = std::make_shared<Podfolder>(res::Ugradjeni());
  }
  return i;
}

std::string VerzijaResursa(long long n) {
  if (n <= 0) return "0";
  std::string s;
  while (n > 0) {
    int c = static_cast<int>(n % 36);
    s.insert(s.begin(), static_cast<char>(c < 10 ? '0' + c : 'a' + c - 10));
    n /= 36;
  }
  return s;
}

namespace {

int Izlaz1(const std::string& poruka, const std::string& greska) {
  log::Error(poruka, {{"error", greska}});
  return 1;
}

// Creates an empty file readable only by its owner; an existing file is left alone.
void NapraviPrazanTajniFajl(const std::string& putanja) {
  int fd = ::open(putanja.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

int Pokreni() {
  // Step 1 needs nothing: content types come from Kalmo's own table (http/statika.h), where
  // ".js" and ".css" are fixed, never from the host's registry.

  // Step 2: where the database and its configuration file are.
  const std::string putanja_baze = config::Promenljiva("KALMO_SQLITE", "kalmo.db");
  const std::string putanja_env = config::PutanjaKalmoEnv(putanja_baze);

  // Step 3: production and demo never run the setup server; an empty file marks them set up.
  Rezim pre_fajla = RezimIz(config::Promenljiva("KALMO_ENV"));
  if (pre_fajla != Rezim::Razvoj && config::JelPrvoPokretanje(putanja_env)) {
    NapraviPrazanTajniFajl(putanja_env);
  }

  // Steps 4 and 5: the file, then the logger in the mode it may have set.
  config::UcitajEnv(putanja_env);
  const Rezim rezim = RezimIz(config::Promenljiva("KALMO_ENV"));
  log::Podesi(rezim == Rezim::Produkcija ? log::Oblik::JSON : log::Oblik::Tekst);

  // Step 6: the authentication log, and the dummy hash that makes an unknown user name cost as
  // much as a wrong password from the first attempt on.
  auth::InitAuthLog();
  auth::PripremiLazniHash();

  // Step 7.
  const Izvori izvori = IzaberiIzvore(rezim);

  // Step 8: the first start in development asks for the port in the browser, writes the
  // configuration file and ends; the operator starts the program again.
  if (rezim == Rezim::Razvoj && config::JelPrvoPokretanje(putanja_env)) {
    return config::PokreniSetup(izvori.sabloni, putanja_env);
  }

  // Step 9.
  const std::string port = config::Promenljiva("KALMO_PORT", "8080");

  // Steps 10 and 11.
  sqlite::BazaPtr baza;
  try {
    baza = sqlite::OtvoriDB(putanja_baze);
  } catch (const std::exception& e) {
    return Izlaz1("Greška pri otvaranju baze", e.what());
  }
  try {
    sqlite::PokreniMigracije(*baza, *izvori.migracije);
  } catch (const std::exception& e) {
    return Izlaz1("Greška pri migracijama", e.what());
  }
  log::Info("migracije uspešno izvršene");

  // Steps 12 to 15: permission rows, the TOTP key, secrets still in clear.
  auto kljuc = PripremiPristup(*baza, putanja_env);
  if (!kljuc) return 1;

  // Step 16: a backup at every start.
  napraviBackup(*baza, putanja_baze, BrojKopija(*baza, rezim == Rezim::Demo));

  // Step 17.
  std::error_code ec;
  fs::create_directories("web/static/uploads", ec);
  fs::permissions("web/static/uploads", fs::perms(0755), fs::perm_options::replace, ec);

  // Step 18.
  auto h = handler::Handler::Novi(baza, *kljuc);
  h->Verzija = "0.1.5";
  h->JelDemo = rezim == Rezim::Demo;
  h->Produkcija = rezim != Rezim::Razvoj;
  if (h->JelDemo) {
    h->Verzija = "DEMO verzija";
    // The demo password belongs to the demo deployment, not to the program.
    h->DemoLozinka = config::Promenljiva("KALMO_DEMO_LOZINKA");
    if (h->DemoLozinka.empty()) {
      log::Warn("demo: KALMO_DEMO_LOZINKA nije postavljena, demo korisnik nije postavljen");
    } else {
      try {
        postaviDemoKorisnika(*h->KorisniciRepo, h->DemoLozinka);
      } catch (const std::exception& e) {
        log::Warn("demo: greška pri postavljanju demo korisnika", {{"error", e.what()}});
      }
    }
  }

  // Step 19.
  h->AssetV = VerzijaResursa(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  h->PutanjaBaze = putanja_baze;
  h->TemplatesFS = izvori.sabloni;

  // Step 20: production and demo parse every page once; development re-reads them per request.
  if (rezim != Rezim::Razvoj) {
    try {
      h->Templates = handler::KreirajKes(*izvori.sabloni, handler::ServiraneLayoutStranice(),
                                         handler::ServiraneStandaloneStranice());
    } catch (const std::exception& e) {
      return Izlaz1("Greška pri kreiranju keša šablona", e.what());
    }
    log::Info("keš šablona kreiran", {{"broj", h->Templates->size()}});
  }

  // Step 21.
  PokreniPozadinskePoslove(*h);

  // Step 22: the pipeline and the routes.
  OkruzenjeRuta okruzenje;
  okruzenje.rezim = rezim;
  okruzenje.staticki = izvori.staticki;
  okruzenje.handler = h.get();
  http::Ruter ruter;
  RegistrujRute(ruter, okruzenje);
  http::OpcijeServera opcije;
  opcije.posrednici_gresaka = PosredniciGresaka(okruzenje);
  opcije.bez_cekanja = BezCekanja;
  http::Server server(http::Ulancaj(GlobalniPosrednici(okruzenje), ruter.KaoObrada()), opcije);

  // Step 23.
  log::Info("Kalmo pokrenut", {{"port", port}});
  try {
    server.Slusaj(":" + port);
  } catch (const std::exception& e) {
    log::Error("port je zauzet ili nije dostupan", {{"port", port}, {"error", e.what()}});
    return 1;
  }
  server.Pokreni();
  server.Cekaj();  // serves until the process is stopped
  return 0;
}

}  // namespace kalmo::app
