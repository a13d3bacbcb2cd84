/*
 * Tests the CSRF middleware on its own, without a server. Pokreni wraps CsrfMiddleware with a
 * predicate that answers every request with the given secure flag. It runs the middleware with a
 * next step that records whether the request got through and which token CsrfToken exposes to
 * later handlers. Zahtev builds a request to /klijenti/novi that carries session and CSRF cookies
 * unless asked not to. The checks cover which methods need a token, where a token may come from,
 * how a first visit is issued a cookie, and the multipart size limit.
 */
#include "middleware/csrf.h"

#include <gtest/gtest.h>

#include <regex>

namespace kalmo::middleware {
namespace {

// The same value serves as the cookie the browser already holds and as the token that requests
// submit.
const std::string kToken = "dG9rZW4tdG9rZW4tdG9rZW4tdG9rZW4tdG9rZW4tdG9r";  // a cookie issued earlier

struct Ishod {
  bool prosao = false;
  http::Odgovor odgovor;
  std::string token_u_zahtevu;
};

// sigurno decides the Secure attribute on any cookie the middleware issues, as
// PrvaPosetaDobijaKolacic checks.
Ishod Pokreni(http::Zahtev z, bool sigurno = false) {
  Ishod i;
  auto posrednik = CsrfMiddleware([sigurno](const http::Zahtev&) { return sigurno; });
  // The next step runs only when the middleware lets the request through; otherwise prosao stays
  // false and the middleware's own response is kept.
  posrednik(z, i.odgovor, [&](http::Zahtev& dalje, http::Odgovor&) {
    i.prosao = true;
    i.token_u_zahtevu = CsrfToken(dalje);
  });
  return i;
}

http::Zahtev Zahtev(std::string metod, bool sa_kolacicem = true) {
  http::Zahtev z;
  z.metod = std::move(metod);
  z.putanja = "/klijenti/novi";
  if (sa_kolacicem) z.zaglavlja.emplace("Cookie", "kalmo_sesija=abc; kalmo_csrf=" + kToken);
  return z;
}

TEST(Csrf, ProveraTokena) {
  // The cases set the rules. GET, HEAD and OPTIONS pass without a token, and so does PUT with the
  // header. A form field, once present, decides on its own: a correct field beats a wrong header,
  // and a wrong field fails despite a correct header. The URL query never counts, and the token
  // must match in full, so one character less or more fails.
  struct Slucaj {
    const char* opis;
    std::string metod;
    std::string polje;      // body "_csrf"; "-" for no field
    std::string zaglavlje;  // "X-CSRF-Token"; "-" for none
    std::string upit;       // "_csrf" in the URL query; "-" for none
    bool prolazi;
  } slucajevi[] = {
      {"GET bez tokena", "GET", "-", "-", "-", true},
      {"HEAD bez tokena", "HEAD", "-", "-", "-", true},
      {"OPTIONS bez tokena", "OPTIONS", "-", "-", "-", true},
      {"POST sa poljem", "POST", kToken, "-", "-", true},
      {"POST samo sa zaglavljem", "POST", "-", kToken, "-", true},
      {"polje ima prednost nad pogrešnim zaglavljem", "POST", kToken, "pogresan", "-", true},
      {"pogrešno polje, ispravno zaglavlje", "POST", "pogresan", kToken, "-", false},
      {"prazno polje i prazno zaglavlje", "POST", "", "", "-", false},
      {"bez ičega", "POST", "-", "-", "-", false},
      {"samo u URL upitu", "POST", "-", "-", kToken, false},
      {"prazno polje, token u upitu", "POST", "", "-", kToken, false},
      {"skraćen token", "POST", kToken.substr(0, kToken.size() - 1), "-", "-", false},
      {"token sa viškom", "POST", kToken + "x", "-", "-", false},
      {"PUT sa zaglavljem", "PUT", "-", kToken, "-", true},
      {"PATCH bez tokena", "PATCH", "-", "-", "-", false},
      {"DELETE pogrešan", "DELETE", "-", "pogresan", "-", false},
  };
  for (const auto& s : slucajevi) {
    SCOPED_TRACE(s.opis);
    http::Zahtev z = Zahtev(s.metod);
    if (s.polje != "-") z.forma_vrednosti.emplace_back("_csrf", s.polje);
    if (s.zaglavlje != "-") z.zaglavlja.emplace("X-CSRF-Token", s.zaglavlje);
    if (s.upit != "-") z.upit_vrednosti.emplace_back("_csrf", s.upit);
    Ishod i = Pokreni(std::move(z));
    EXPECT_EQ(i.prosao, s.prolazi);
    if (s.prolazi) {
      EXPECT_EQ(i.token_u_zahtevu, kToken);
    } else {
      EXPECT_EQ(i.odgovor.status, 403);
      EXPECT_EQ(i.odgovor.telo, std::string(kPorukaCsrf) + "\n");
    }
    // The request already carries kalmo_csrf, so no new cookie is issued whether or not it passes.
    EXPECT_TRUE(i.odgovor.kolacici.empty());  // the browser already has one
  }
}

TEST(Csrf, PrvaPosetaDobijaKolacic) {
  // No cookie and a secure predicate: the middleware must issue one and expose the same value to
  // the handler.
  Ishod i = Pokreni(Zahtev("GET", false), true);
  ASSERT_TRUE(i.prosao);
  ASSERT_EQ(i.odgovor.kolacici.size(), 1u);
  const auto& k = i.odgovor.kolacici[0];
  // 43 characters from the URL-safe base64 alphabet are the unpadded encoding of 32 bytes, since
  // 32 × 4 / 3 rounds up to 43.
  EXPECT_TRUE(std::regex_match(k.vrednost, std::regex("[A-Za-z0-9_-]{43}"))) << k.vrednost;
  EXPECT_EQ(i.token_u_zahtevu, k.vrednost);
  // 2592000 seconds is 30 days, and SameSite=Strict keeps the cookie off cross-site requests.
  EXPECT_EQ(k.SetCookie(), "kalmo_csrf=" + k.vrednost + "; Path=/; Max-Age=2592000; HttpOnly; Secure; SameSite=Strict");
  // Each first visit draws a fresh random token.
  EXPECT_NE(Pokreni(Zahtev("GET", false)).token_u_zahtevu, k.vrednost);
  EXPECT_FALSE(Pokreni(Zahtev("GET", false), false).odgovor.kolacici[0].secure);

  // An empty cookie counts as none.
  http::Zahtev prazan = Zahtev("GET", false);
  prazan.zaglavlja.emplace("Cookie", "kalmo_csrf=");
  // kalmo_csrf= with no value is treated as missing, so a new cookie is issued.
  EXPECT_EQ(Pokreni(std::move(prazan)).odgovor.kolacici.size(), 1u);

  // A post on the very first visit cannot match the token issued with its own answer.
  http::Zahtev post = Zahtev("POST", false);
  post.forma_vrednosti.emplace_back("_csrf", "bilo-sta");
  Ishod odbijen = Pokreni(std::move(post));
  EXPECT_FALSE(odbijen.prosao);
  EXPECT_EQ(odbijen.odgovor.status, 403);
  // The refused post still gets a cookie, so the browser's next attempt has a token to send.
  EXPECT_EQ(odbijen.odgovor.kolacici.size(), 1u);
}

TEST(Csrf, PrevelikMultipartNemaToken) {
  // A body exactly at kNajviseMultipart passes. One byte over fails even though the _csrf field
  // holds the correct token.
  for (std::size_t velicina : {kNajviseMultipart, kNajviseMultipart + 1}) {
    http::Zahtev z = Zahtev("POST");
    z.zaglavlja.emplace("Content-Type", "multipart/form-data; boundary=x");
    z.telo.assign(velicina, 'a');
    z.forma_vrednosti.emplace_back("_csrf", kToken);
    EXPECT_EQ(Pokreni(std::move(z)).prosao, velicina <= kNajviseMultipart) << velicina;
  }
}

}  // namespace
}  // namespace kalmo::middleware
