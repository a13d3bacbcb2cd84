#pragma once
// One-shot messages that survive the redirect after a form post: one kept on the session row
// until the next layout page, and a one-minute cookie that carries a refusal to the dashboard.

#include <optional>
#include <string>
#include <string_view>

#include "db/korisnici.h"
#include "http/http.h"

namespace kalmo::middleware {

// Handlers use the types "uspeh" and "greska".
struct FlashPoruka {
  std::string Tip;
  std::string Poruka;
};

// Stores the message on the session of the request's cookie, replacing one not yet shown.
// Without a session cookie it does nothing; failures are ignored.
void SetFlash(http::Odgovor& o, const http::Zahtev& z, const db::SesijeRepository& sesije, std::string_view tip,
              std::string_view poruka);

// Takes and clears the session's message (nothing without a session, a message, or when it
// cannot be read or decoded). Two page loads at once never both get it.
std::optional<FlashPoruka> GetFlash(const http::Zahtev& z, const db::SesijeRepository& sesije);

// Sets the one-minute refusal cookie "kalmo_flash_greska". The text travels base64url-encoded,
// so any UTF-8 text survives the cookie unchanged.
void postaviFlashGresku(http::Odgovor& o, std::string_view tekst, bool sigurno);

// The refusal text of the request's cookie, deleting the cookie in the answer; nullopt when
// there is none or it is not one this program wrote.
std::optional<std::string> ProcitajFlashGresku(const http::Zahtev& z, http::Odgovor& o, bool sigurno);

}  // namespace kalmo::middleware
