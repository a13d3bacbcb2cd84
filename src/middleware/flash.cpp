/*
 * Carries one-shot messages by two routes. One is a JSON object with keys Tip and Poruka, kept on
 * the session row through SesijeRepository. The other is a short-lived cookie whose value is the
 * base64url text.
 */
#include "middleware/flash.h"

#include <nlohmann/json.hpp>

#include "auth/kripto.h"
#include "middleware/kolacici.h"

namespace kalmo::middleware {

namespace {

constexpr std::int64_t kTrajanjeGreske = 60;

http::Kolacic KolacicGreske(std::string vrednost, std::int64_t max_age, bool sigurno) {
  http::Kolacic k;
  k.ime = std::string(kKolacicFlashGreske);
  k.vrednost = std::move(vrednost);
  k.putanja = "/";
  k.max_age = max_age;
  k.http_only = true;
  k.secure = sigurno;
  return k;
}

}  // namespace

// The answer is not used; the message goes only to the session store.
void SetFlash(http::Odgovor&, const http::Zahtev& z, const db::SesijeRepository& sesije, std::string_view tip,
              std::string_view poruka) {
  auto token = z.Kolacic(kKolacicSesije);
  if (!token) return;
  try {
    nlohmann::json j = {{"Tip", tip}, {"Poruka", poruka}};
    // dump() throws on invalid UTF-8 and the error is swallowed, so such a message is silently not
    // stored.
    sesije.SacuvajFlash(*token, j.dump());
  } catch (const std::exception&) {
  }
}

std::optional<FlashPoruka> GetFlash(const http::Zahtev& z, const db::SesijeRepository& sesije) {
  auto token = z.Kolacic(kKolacicSesije);
  if (!token) return std::nullopt;
  try {
    auto tekst = sesije.UzmiFlash(*token);
    if (!tekst) return std::nullopt;
    auto j = nlohmann::json::parse(*tekst);
    FlashPoruka p;
    // Missing keys read as empty, while a non-object or a wrong value type throws and yields
    // nullopt.
    p.Tip = j.value("Tip", "");
    p.Poruka = j.value("Poruka", "");
    return p;
  } catch (const std::exception&) {
    return std::nullopt;  // unreadable: the message is lost
  }
}

void postaviFlashGresku(http::Odgovor& o, std::string_view tekst, bool sigurno) {
  o.PostaviKolacic(KolacicGreske(auth::Base64URL(tekst), kTrajanjeGreske, sigurno));
}

std::optional<std::string> ProcitajFlashGresku(const http::Zahtev& z, http::Odgovor& o, bool sigurno) {
  auto vrednost = z.Kolacic(kKolacicFlashGreske);
  if (!vrednost) return std::nullopt;
  // The cookie is deleted before decoding, so even an undecodable value is cleared.
  o.PostaviKolacic(KolacicGreske("", 0, sigurno));
  auto tekst = auth::IzBase64URL(*vrednost);
  if (!tekst || tekst->empty()) return std::nullopt;
  return tekst;
}

}  // namespace kalmo::middleware
