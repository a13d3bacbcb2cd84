/*
 * Klijent turns a target string and form into an http::Zahtev. It joins its cookie jar into one
 * Cookie header, runs the request through the chained handler and then updates the jar from the
 * response. Aplikacija builds that chain in SetUp: a Handler over the fixture database, the
 * registered routes, and the global middlewares wrapped around the router. Klijent stores only a
 * reference to the fixture's lanac_, so clients must be made by NoviKlijent after SetUp and must
 * not outlive the fixture.
 */
#pragma once
// The whole request pipeline in process: a Handler over a migrated temporary database, the
// global middlewares and the route table, driven by a small client with a cookie jar.

#include <liboath/oath.h>

#include <map>
#include <string>

#include "auth/auth.h"
#include "auth/kripto.h"
#include "db/sqlite/sema.h"
#include "handler/handler.h"
#include "http/ruter.h"
#include "kalmo/rute.h"

namespace kalmo::test {

class Klijent {
 public:
  // The chain is held by reference, not copied; adresa becomes the remote address of every request
  // this client sends.
  Klijent(const http::Obrada& lanac, std::string adresa) : lanac_(lanac), adresa_(std::move(adresa)) {}

  http::Odgovor Get(const std::string& cilj, const http::Zaglavlja& zaglavlja = {}) {
    return Posalji("GET", cilj, {}, zaglavlja);
  }
  // Adds the CSRF field of the cookie jar to the form, as the page would.
  http::Odgovor Post(const std::string& cilj, http::Vrednosti forma, const http::Zaglavlja& zaglavlja = {}) {
    // The first POST of a fresh client fetches the sign-in page to obtain the CSRF cookie. If no
    // such cookie arrives, operator[] inserts and sends an empty value.
    if (kolacici_.count("kalmo_csrf") == 0) Get("/prijava");
    forma.emplace_back("_csrf", kolacici_["kalmo_csrf"]);
    return Posalji("POST", cilj, std::move(forma), zaglavlja);
  }

  http::Odgovor Posalji(const std::string& metod, const std::string& cilj, http::Vrednosti forma,
                        const http::Zaglavlja& zaglavlja) {
    http::Zahtev z;
    z.metod = metod;
    z.sirova_putanja = cilj;
    // With no '?', find yields npos and substr takes the whole target; "/prijava?greska=1" splits
    // into putanja "/prijava" and upit "greska=1".
    auto upitnik = cilj.find('?');
    z.putanja = cilj.substr(0, upitnik);
    if (upitnik != std::string::npos) {
      z.upit = cilj.substr(upitnik + 1);
      z.upit_vrednosti = http::ParsirajUpit(z.upit);
    }
    z.forma_vrednosti = std::move(forma);
    z.zaglavlja = zaglavlja;
    std::string kolac;
    // std::map iterates in key order, so the header reads "a=1; b=2" sorted by cookie name, with
    // no leading separator.
    for (const auto& [k, v] : kolacici_) kolac += (kolac.empty() ? "" : "; ") + k + "=" + v;
    if (!kolac.empty()) z.zaglavlja.emplace("Cookie", kolac);
    z.udaljena_adresa = adresa_;
    http::Odgovor o;
    lanac_(z, o);
    for (const auto& k : o.kolacici) {
      // A cookie with Max-Age zero or below deletes the jar entry; any other cookie, including one
      // without Max-Age, overwrites or adds its value.
      if (k.max_age && *k.max_age <= 0) {
        kolacici_.erase(k.ime);
      } else {
        kolacici_[k.ime] = k.vrednost;
      }
    }
    // Only the latest response's cookies are kept, with all attributes, for tests that inspect
    // flags and expiry.
    poslednji_kolacici_ = o.kolacici;
    return o;
  }

  // A mutable reference, so tests can plant or remove tokens directly.
  std::map<std::string, std::string>& Kolacici() { return kolacici_; }
  const std::vector<http::Kolacic>& PoslednjiKolacici() const { return poslednji_kolacici_; }

 private:
  const http::Obrada& lanac_;
  std::string adresa_;
  std::map<std::string, std::string> kolacici_;
  std::vector<http::Kolacic> poslednji_kolacici_;
};

class Aplikacija : public sqlite::test::BazaSaSemom {
 protected:
  void SetUp() override {
    BazaSaSemom::SetUp();
    h_ = handler::Handler::Novi(baza_, std::string(32, 'k'));
    h_->TemplatesFS = res::Disk(KALMO_IZVOR);
    h_->AssetV = "t";
    h_->PutanjaBaze = (folder_ / "kalmo.db").string();
    app::OkruzenjeRuta okr;
    okr.staticki = res::Disk(std::filesystem::path(KALMO_IZVOR) / "web/static");
    okr.handler = h_.get();
    app::RegistrujRute(ruter_, okr);
    // Routes are registered before the router is wrapped, and the global middlewares come first in
    // the chain.
    lanac_ = http::Ulancaj(app::GlobalniPosrednici(okr), ruter_.KaoObrada());
  }

  // A user with a quick bcrypt hash (any cost verifies the same way).
  model::Korisnik NoviKorisnik(const std::string& ime, const std::string& lozinka, const std::string& uloga) {
    // Cost 4 keeps hashing fast in tests.
    return h_->KorisniciRepo->Kreiraj(ime, auth::detalj::BcryptHash(lozinka, 4), uloga);
  }

  Klijent NoviKlijent(const std::string& adresa = "192.168.1.20:50123") { return Klijent(lanac_, adresa); }

  // Signs in and expects the dashboard.
  void Prijavi(Klijent& k, const std::string& ime, const std::string& lozinka) {
    // These fatal assertions only leave this helper, not the calling test; the test continues
    // after a failure here.
    auto o = k.Post("/prijava", {{"korisnicko_ime", ime}, {"lozinka", lozinka}});
    ASSERT_EQ(o.status, 303);
    ASSERT_EQ(o.Zaglavlje("Location"), "/dashboard");
  }

  static std::string TotpKod(const std::string& base32, std::chrono::system_clock::time_point t) {
    auto tajna = auth::IzBase32(base32);
    // Six digits fit in the zeroed 16-byte buffer with room for the terminator.
    char kod[16] = {};
    oath_init();
    // 30-second time step, start offset 0, six digits, at the given moment.
    oath_totp_generate(tajna->data(), tajna->size(), std::chrono::system_clock::to_time_t(t), 30, 0, 6, kod);
    return kod;
  }

  std::unique_ptr<handler::Handler> h_;
  http::Ruter ruter_;
  http::Obrada lanac_;
};

}  // namespace kalmo::test
