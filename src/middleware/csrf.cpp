#include "middleware/csrf.h"

#include "auth/kripto.h"

namespace kalmo::middleware {

namespace {

constexpr const char* kKljucTokena = "middleware.csrf";
constexpr std::int64_t kTrajanjeKolacica = 30 * 24 * 60 * 60;

bool MenjaStanje(const std::string& metod) {
  return metod == "POST" || metod == "PUT" || metod == "PATCH" || metod == "DELETE";
}

// The first "_csrf" of the body; the query is not looked at.
std::string IzTela(const http::Zahtev& z) {
  for (const auto& [ime, vrednost] : z.forma_vrednosti) {
    if (ime == "_csrf") return vrednost;
  }
  return {};
}

}  // namespace

http::Posrednik CsrfMiddleware(SigurniKolacici sigurni) {
  return [sigurni = std::move(sigurni)](http::Zahtev& z, http::Odgovor& o, const http::Obrada& sledeci) {
    std::string token = z.Kolacic(kKolacicCsrf).value_or("");
    if (token.empty()) {
      try {
        token = auth::Base64URL(auth::SlucajniBajtovi(32));
        http::Kolacic k;
        k.ime = std::string(kKolacicCsrf);
        k.vrednost = token;
        k.putanja = "/";
        k.max_age = kTrajanjeKolacica;
        k.http_only = true;
        k.secure = sigurni && sigurni(z);
        k.same_site = http::SameSite::Strict;
        o.PostaviKolacic(std::move(k));
      } catch (const std::exception&) {
        token.clear();  // no token: every state change is refused until the source recovers
      }
    }
    z.Postavi(kKljucTokena, token);

    if (!MenjaStanje(z.metod)) return sledeci(z, o);

    // A multipart body over the limit is never read as a form, so it carries no token.
    const bool multipart = z.Zaglavlje("Content-Type").starts_with("multipart/form-data");
    std::string poslat;
    if (!multipart || z.telo.size() <= kNajviseMultipart) {
      poslat = IzTela(z);
      if (poslat.empty()) poslat = z.Zaglavlje("X-CSRF-Token");
    }
    if (!token.empty() && auth::JednakoKonstantno(poslat, token)) return sledeci(z, o);
    o.Tekst(403, kPorukaCsrf);
  };
}

std::string CsrfToken(const http::Zahtev& z) {
  const std::string* t = z.Dohvati<std::string>(kKljucTokena);
  return t != nullptr ? *t : std::string();
}

}  // namespace kalmo::middleware
