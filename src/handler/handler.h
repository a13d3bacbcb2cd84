#pragma once
// The Handler: the one record behind every HTTP handler. It holds the database handle, one
// store per data area, the page templates and the read/write lock that keeps a restore of a
// backup from swapping the handle under a running request.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "db/artikal.h"
#include "db/dozvole.h"
#include "db/korisnici.h"
#include "db/sqlite/baza.h"
#include "handler/kes.h"
#include "http/http.h"
#include "middleware/auth.h"
#include "middleware/flash.h"
#include "res/fs.h"

namespace kalmo::handler {

// The common data of every layout page.
struct PodaciStranice {
  std::string Stranica;
  std::string NaslovStranice;
  std::string Tema = "tamna";
  std::string NazivFirme;
  std::string Podnazlov;
  std::string LogoPutanja;
  bool TopbarLogoSlika = false;
  std::string AvatarPutanja;
  std::string Korisnik;
  std::string KorisnikIme;
  std::string KorisnikUloga;
  std::string CsrfToken;
  std::string AssetV;
  std::map<std::string, bool> Dozvole;
  std::map<std::string, bool> Moduli;
  std::optional<middleware::FlashPoruka> Flash;
  std::string AppPozadina;
  std::string AppPozadinaOpacity;
  std::string AppPozadinaBlur;
  std::string AppPozadinaBlurPozadine;
  std::string AppPozadinaGlassOpacity;
  std::string LokalnaAnimacija;
  std::string LokalniHover;
  std::string LokalnaBrzinaAnimacije;
};
void to_json(nlohmann::json& j, const PodaciStranice& p);

class Handler final : public middleware::Izvori {
 public:
  // One store per data area over the handle; the users' store gets the TOTP key, the
  // permissions store the default matrix and the list of all actions.
  static std::unique_ptr<Handler> Novi(sqlite::BazaPtr baza, std::string totp_kljuc);

  sqlite::BazaPtr DB;
  std::string PutanjaBaze;
  std::shared_ptr<const db::ArtikalRepository> Artikli;
  std::shared_ptr<const db::MagacinskePromeneRepository> MagacinskePromeneRepo;
  std::shared_ptr<const db::KorisniciRepository> KorisniciRepo;
  std::shared_ptr<const db::SesijeRepository> SesijeRepo;
  std::shared_ptr<const db::RezervniKodoviRepository> RezervniKodoviRepo;
  std::shared_ptr<const db::PokusajiPrijaveRepository> PokusajiRepo;
  std::shared_ptr<const db::LoginIstorijsaRepository> LoginIstorijsaRepo;
  std::shared_ptr<const db::DozvoleRepository> DozvoleRepo;

  std::string Verzija = "0.1.5";
  bool JelDemo = false;
  // Production and demo: cookies are marked Secure when the request came over HTTPS.
  bool Produkcija = false;
  std::string DemoLozinka;  // demo mode only: pre-filled on the sign-in page
  std::string AssetV;
  std::optional<Kes> Templates;
  std::shared_ptr<const res::FajlSistem> TemplatesFS;

  // Called only by a restore, under the write lock: every store again over the new handle.
  void reinicijalizujRepozitorijume(sqlite::BazaPtr nova);
  // Runs `f` with the current handle under the read lock (background jobs).
  void SaBazom(const std::function<void(sqlite::Baza&)>& f);
  // The write lock, for the restore's swap of the handle.
  std::unique_lock<std::shared_mutex> ZakljucajPisanje() { return std::unique_lock(mu_); }
  // Holds the read lock for the rest of the request.
  http::Posrednik ZakljucajCitanje();

  // middleware::Izvori
  const db::SesijeRepository& Sesije() const override { return *SesijeRepo; }
  const db::KorisniciRepository& Korisnici() const override { return *KorisniciRepo; }
  const db::DozvoleRepository& Dozvole() const override { return *DozvoleRepo; }
  std::map<std::string, std::string> Podesavanja() const override;
  bool SigurniKolacici(const http::Zahtev& z) const override;

  // Fills every field but Stranica and NaslovStranice; never fails.
  void popuniPodaciStranice(const http::Zahtev& z, const std::map<std::string, std::string>& podesavanja,
                            PodaciStranice& p) const;
  // The signed-in user when they may do the action; otherwise answers 403 and returns null.
  const model::Korisnik* zahtevajDozvolu(http::Odgovor& o, const http::Zahtev& z, const std::string& akcija) const;
  bool modulUkljucen(std::string_view modul) const;
  void renderujTemplate(http::Odgovor& o, std::string_view stranica, const nlohmann::json& podaci) const;
  void renderujStandalone(http::Odgovor& o, std::string_view stranica, const nlohmann::json& podaci) const;

  // Public routes: sign-in, second step, first administrator, sign-out.
  void PrikazPrijave(http::Zahtev& z, http::Odgovor& o);
  void Prijava(http::Zahtev& z, http::Odgovor& o);
  void PrikazTotp(http::Zahtev& z, http::Odgovor& o);
  void VerifikujTotp(http::Zahtev& z, http::Odgovor& o);
  void Odjava(http::Zahtev& z, http::Odgovor& o);
  void PrikazSetupa(http::Zahtev& z, http::Odgovor& o);
  void SacuvajSetup(http::Zahtev& z, http::Odgovor& o);
  // Signed-in pages.
  void Dashboard(http::Zahtev& z, http::Odgovor& o);

 private:
  explicit Handler(std::string totp_kljuc) : totpKljuc_(std::move(totp_kljuc)) {}
  void NapraviRepozitorijume(sqlite::BazaPtr baza);
  // Wrong second-step codes per pending session (by token digest): after five the session ends.
  bool ZabeleziPogresanKod(const std::string& token);
  void ZaboraviPogresneKodove(const std::string& token);

  std::string totpKljuc_;
  mutable std::shared_mutex mu_;
  std::mutex kodovi_mu_;
  std::unordered_map<std::string, int> pogresni_kodovi_;
};

// The pages the routes render so far: the cache of production and demo holds exactly these,
// and each new page joins the lists together with its route.
const std::vector<std::string>& ServiraneLayoutStranice();
const std::vector<std::string>& ServiraneStandaloneStranice();

// The client's address: the connection's host; only a connection from this machine (a proxy)
// may name another with "X-Real-IP" or the last element of "X-Forwarded-For".
std::string izvuciIP(const http::Zahtev& z);
// The host part of "ip:port" or "[ipv6]:port" (the whole text when it has no port).
std::string HostAdrese(const std::string& adresa);
// True when the connection comes from the loopback interface.
bool SaOveMasine(const http::Zahtev& z);
// "%d min %d sek" / "%d sek" for a positive waiting time in whole seconds.
std::string TekstCekanja(std::int64_t sekunde);

}  // namespace kalmo::handler
