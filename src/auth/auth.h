#pragma once
// Passwords, session tokens and TOTP second-factor secrets.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace kalmo::auth {

// bcrypt work factor of every hash Kalmo makes.
inline constexpr int kBcryptCena = 12;

// bcrypt "$2b$" hash at cost 12; throws Greska "kalmo: auth.HashujLozinku: …".
std::string HashujLozinku(std::string_view lozinka);
// bcrypt comparison of a password with a stored "$2a$" or "$2b$" hash (any cost). A malformed
// hash, or a password with a NUL byte (which bcrypt would silently cut there), never matches.
bool ProveriLozinku(std::string_view hash, std::string_view lozinka);
// Spends the time of one comparison against a fixed hash, so that an unknown user name takes
// as long to refuse as a wrong password. The hash is made once: by PripremiLazniHash at
// start-up, or else on first use.
void PotrosiVremeKaoProvera(std::string_view lozinka);
void PripremiLazniHash();

// A random version 4 UUID, lower-case 8-4-4-4-12; throws Greska when the random source fails.
std::string GenerisiToken();

struct TotpPodaci {
  std::string Tajna;     // base32 without padding
  std::string URI;       // otpauth key URI
  std::string QRBase64;  // base64 of a 200 × 200 PNG of the URI as a QR code
};

// A new 20-byte secret for the account; an empty issuer becomes "Kalmo".
// Throws Greska "kalmo: auth.GenerisuTotpTajnu: …" (": qr: …", ": png: …" for the image).
TotpPodaci GenerisuTotpTajnu(const std::string& nalog, const std::string& izdavac);
// URI and QR image again for a secret already shown; empty texts where building one failed.
std::pair<std::string, std::string> RegenerisiTotpQR(const std::string& tajna, const std::string& nalog,
                                                      const std::string& izdavac);
// The otpauth key URI: label issuer:account, parameters sorted by name, spaces as %20.
std::string TotpURI(const std::string& tajna, const std::string& nalog, const std::string& izdavac);
// base64 of a 200 × 200 PNG showing the text as a QR code; throws Greska "qr: …" / "png: …".
std::string QRPngBase64(const std::string& tekst);

// True when the code is the 6-digit TOTP (SHA-1, 30 s) of the base32 secret for the step of
// `sada` or one step on either side. Surrounding spaces are ignored.
bool ValidirajTotp(std::string_view kod, std::string_view tajna,
                   std::chrono::system_clock::time_point sada = std::chrono::system_clock::now());

namespace detalj {
// A bcrypt hash at the given cost: only for tests and benchmarks that cannot wait for cost 12.
std::string BcryptHash(std::string_view lozinka, int cena);
}  // namespace detalj

}  // namespace kalmo::auth
