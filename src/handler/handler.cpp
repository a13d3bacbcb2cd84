/*
 * Implements the shared Handler. Its factory wires one SQLite-backed store per data area over a
 * single database handle, and a read/write lock guards that handle against a restore. Helpers
 * build the common page data, check permissions, render templates and count wrong second-step
 * codes. Novi constructs the Handler and then calls NapraviRepozitorijume. A restore calls
 * reinicijalizujRepozitorijume while holding ZakljucajPisanje; requests hold the read lock through
 * ZakljucajCitanje, and background jobs through SaBazom. Page handlers fill PodaciStranice with
 * popuniPodaciStranice, turn it into JSON with to_json, add their own keys and pass the result to
 * renderujTemplate.
 */
#include "handler/handler.h"

#include <nlohmann/json.hpp>

#include "config/moduli.h"
#include "db/sqlite/artikal.h"
#include "db/sqlite/dozvole.h"
#include "db/sqlite/korisnici.h"
#include "db/sqlite/login_istorija.h"
#include "db/sqlite/magacin.h"
#include "db/sqlite/podesavanja.h"
#include "db/sqlite/pokusaji_prijave.h"
#include "db/sqlite/rezervni_kodovi.h"
#include "db/sqlite/sesije.h"
#include "log/log.h"
#include "middleware/csrf.h"
#include "middleware/dozvole.h"

namespace kalmo::handler {

// The keys match the struct's field names, which is how the templates read them. An absent Flash
// becomes JSON null instead of being left out.
void to_json(nlohmann::json& j, const PodaciStranice& p) {
  j = nlohmann::json{
      {"Stranica", p.Stranica},
      {"NaslovStranice", p.NaslovStranice},
      {"Tema", p.Tema},
      {"NazivFirme", p.NazivFirme},
      {"Podnazlov", p.Podnazlov},
      {"LogoPutanja", p.LogoPutanja},
      {"TopbarLogoSlika", p.TopbarLogoSlika},
      {"AvatarPutanja", p.AvatarPutanja},
      {"Korisnik", p.Korisnik},
      {"KorisnikIme", p.KorisnikIme},
      {"KorisnikUloga", p.KorisnikUloga},
      {"CsrfToken", p.CsrfToken},
      {"AssetV", p.AssetV},
      {"Dozvole", p.Dozvole},
      {"Moduli", p.Moduli},
      {"Flash", p.Flash ? nlohmann::json{{"Tip", p.Flash->Tip}, {"Poruka", p.Flash->Poruka}} : nlohmann::json()},
      {"AppPozadina", p.AppPozadina},
      {"AppPozadinaOpacity", p.AppPozadinaOpacity},
      {"AppPozadinaBlur", p.AppPozadinaBlur},
      {"AppPozadinaBlurPozadine", p.AppPozadinaBlurPozadine},
      {"AppPozadinaGlassOpacity", p.AppPozadinaGlassOpacity},
      {"LokalnaAnimacija", p.LokalnaAnimacija},
      {"LokalniHover", p.LokalniHover},
      {"LokalnaBrzinaAnimacije", p.LokalnaBrzinaAnimacije},
  };
}

const std::vector<std::string>& ServiraneLayoutStranice() {
  // A function-local static, built once on the first call and returned by reference after that.
  static const std::vector<std::string> s{"dashboard"};
  return s;
}

const std::vector<std::string>& ServiraneStandaloneStranice() {
  static const std::vector<std::string> s{"prijava", "setup", "totp_provera"};
  return s;
}

std::unique_ptr<Handler> Handler::Novi(sqlite::BazaPtr baza, std::string totp_kljuc) {
  std::unique_ptr<Handler> h(new Handler(std::move(totp_kljuc)));
  h->NapraviRepozitorijume(std::move(baza));
  return h;
}

void Handler::NapraviRepozitorijume(sqlite::BazaPtr baza) {
  // DB and every store are replaced together in one pass, so all stores are built over the same
  // handle as DB.
  DB = baza;
  Artikli = std::make_shared<sqlite::ArtikalRepo>(baza);
  MagacinskePromeneRepo = std::make_shared<sqlite::MagacinskePromeneRepo>(baza);
  KorisniciRepo = std::make_shared<sqlite::KorisniciRepo>(baza, totpKljuc_);
  SesijeRepo = std::make_shared<sqlite::SesijeRepo>(baza);
  RezervniKodoviRepo = std::make_shared<sqlite::RezervniKodoviRepo>(baza);
  PokusajiRepo = std::make_shared<sqlite::PokusajiPrijaveRepo>(baza);
  LoginIstorijsaRepo = std::make_shared<sqlite::LoginIstorijsaRepo>(baza);
  DozvoleRepo = std::make_shared<sqlite::DozvoleRepo>(baza, middleware::ImaDozvolu, middleware::SveAkcije());
}

void Handler::reinicijalizujRepozitorijume(sqlite::BazaPtr nova) { NapraviRepozitorijume(std::move(nova)); }

void Handler::SaBazom(const std::function<void(sqlite::Baza&)>& f) {
  // A shared lock lets many jobs and requests read at once. The restore's unique lock waits until
  // every holder has finished.
  std::shared_lock lock(mu_);
  f(*DB);
}

http::Posrednik Handler::ZakljucajCitanje() {
  return [this](http::Zahtev& z, http::Odgovor& o, const http::Obrada& sledeci) {
    // The lock lives in this wrapper's frame, so it stays held until sledeci, the rest of the
    // chain, returns.
    std::shared_lock lock(mu_);
    sledeci(z, o);
  };
}

// Reads the settings anew on each call. Callers that need several values read once and pass the
// map along, as Dashboard does.
std::map<std::string, std::string> Handler::Podesavanja() const { return sqlite::DohvatiSvaPodesavanja(*DB); }

std::string HostAdrese(const std::string& adresa) {
  if (!adresa.empty() && adresa.front() == '[') {
    // For "[ipv6]:port" this returns what lies between the brackets. A '[' without a ']' returns
    // the text unchanged.
    auto kraj = adresa.find(']');
    return kraj == std::string::npos ? adresa : adresa.substr(1, kraj - 1);
  }
  // "ip:port"; a bare IPv6 address (more than one colon) has no port to cut.
  auto dv = adresa.rfind(':');
  // An "ip:port" with a single colon loses its port. A bare IPv6 text such as "::1" has more than
  // one colon and is returned whole.
  return dv != std::string::npos && adresa.find(':') == dv ? adresa.substr(0, dv) : adresa;
}

bool SaOveMasine(const http::Zahtev& z) {
  const std::string ip = HostAdrese(z.udaljena_adresa);
  // Only the text's prefix is checked: any 127.x address, the IPv6 loopback, and the IPv4-mapped
  // 127.x form all count.
  return ip.rfind("127.", 0) == 0 || ip == "::1" || ip.rfind("::ffff:127.", 0) == 0;
}

bool Handler::SigurniKolacici(const http::Zahtev& z) const {
  // Outside production, no cookie is marked Secure, whatever the scheme.
  if (!Produkcija) return false;
  // Kalmo itself speaks plain HTTP on the shop's network, where a Secure cookie would never
  // come back; only a proxy on this machine that terminates HTTPS makes the flag useful.
  return z.https || (SaOveMasine(z) && z.Zaglavlje("X-Forwarded-Proto") == "https");
}

void Handler::popuniPodaciStranice(const http::Zahtev& z, const std::map<std::string, std::string>& pod,
                                   PodaciStranice& p) const {
  // A missing setting reads as "", so a fresh database renders with blank firm fields instead of
  // failing.
  auto vrednost = [&](const char* k) {
    auto it = pod.find(k);
    return it == pod.end() ? std::string() : it->second;
  };
  p.NazivFirme = vrednost("naziv_firme");
  p.Podnazlov = vrednost("podnazlov");
  p.LogoPutanja = vrednost("logo_putanja");
  // Only the exact text "1" turns the topbar logo image on.
  p.TopbarLogoSlika = vrednost("topbar_logo_slika") == "1";
  p.CsrfToken = middleware::CsrfToken(z);
  p.AssetV = AssetV;
  p.Moduli = config::SviModuli(pod);
  p.Tema = "tamna";
  const model::Korisnik* k = middleware::KorisnikIzKonteksta(z);
  // With no signed-in user, the page keeps the dark theme and gets no permissions, flash or
  // personal look.
  if (k == nullptr) return;
  if (!k->LokalnaTema.empty()) p.Tema = k->LokalnaTema;
  p.AvatarPutanja = k->AvatarPutanja;
  p.Korisnik = k->KorisnickoIme;
  p.KorisnikIme = k->KorisnickoIme;
  p.KorisnikUloga = k->Uloga;
  p.Dozvole = DozvoleRepo->SveDozvole(k->Uloga);
  // A failure to read the flash leaves Flash empty, and the page still renders.
  try {
    p.Flash = middleware::GetFlash(z, *SesijeRepo);
  } catch (const std::exception&) {
  }
  if (!k->LokalnaPozadina.empty()) {
    // A personal background is drawn for the dark theme only.
    p.Tema = "tamna";
    auto ili = [](const std::string& v, const char* podr) { return v.empty() ? std::string(podr) : v; };
    p.AppPozadina = k->LokalnaPozadina;
    // Look values the user left unset fall back to 50, 12, 0 and 10.
    p.AppPozadinaOpacity = ili(k->LokalnaPozadinaOpacity, "50");
    p.AppPozadinaBlur = ili(k->LokalnaPozadinaBlur, "12");
    p.AppPozadinaBlurPozadine = ili(k->LokalnaPozadinaBlurPozadine, "0");
    p.AppPozadinaGlassOpacity = ili(k->LokalnaPozadinaGlassOpacity, "10");
  }
  p.LokalnaAnimacija = k->LokalnaAnimacija;
  p.LokalniHover = k->LokalniHover;
  p.LokalnaBrzinaAnimacije = k->LokalnaBrzinaAnimacije;
}

const model::Korisnik* Handler::zahtevajDozvolu(http::Odgovor& o, const http::Zahtev& z,
                                                const std::string& akcija) const {
  const model::Korisnik* k = middleware::KorisnikIzKonteksta(z);
  // Having no user and having a role that lacks the action both get the same 403 text.
  if (k != nullptr && DozvoleRepo->ImaDozvolu(k->Uloga, akcija)) return k;
  o.Tekst(403, middleware::kNemaDozvoleAkcija);
  return nullptr;
}

bool Handler::modulUkljucen(std::string_view modul) const {
  try {
    // The settings are read anew for each check, and any error while reading them counts the
    // module as off.
    return config::ModulUkljucen(Podesavanja(), modul);
  } catch (const std::exception&) {
    return false;
  }
}

void Handler::renderujTemplate(http::Odgovor& o, std::string_view stranica, const nlohmann::json& podaci) const {
  // Without a cache, the page is parsed from TemplatesFS on every render. With a cache, only pages
  // already in it can be served.
  handler::renderujTemplate(o, Templates ? &*Templates : nullptr, *TemplatesFS, stranica, podaci);
}

void Handler::renderujStandalone(http::Odgovor& o, std::string_view stranica, const nlohmann::json& podaci) const {
  handler::renderujStandalone(o, Templates ? &*Templates : nullptr, *TemplatesFS, stranica, podaci);
}

bool Handler::ZabeleziPogresanKod(const std::string& token) {
  std::lock_guard lock(kodovi_mu_);
  // Pending sessions live five minutes; an entry of one that was abandoned is dropped when the
  // map grows, which costs an attacker nothing they could not get by signing in again.
  if (pogresni_kodovi_.size() > 10000) pogresni_kodovi_.clear();
  // The count goes up before the comparison, so the fifth wrong code for a token returns true, and
  // counts 1 to 4 return false.
  return ++pogresni_kodovi_[token] >= 5;
}

void Handler::ZaboraviPogresneKodove(const std::string& token) {
  std::lock_guard lock(kodovi_mu_);
  // Erasing a token that is not in the map does nothing.
  pogresni_kodovi_.erase(token);
}

}  // namespace kalmo::handler
