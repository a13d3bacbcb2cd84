#pragma once
// Random bytes, text encodings, the enciphering of second-factor secrets at rest, and the key
// that enciphers them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalmo::auth {

// Length of the key that enciphers TOTP secrets, in bytes.
inline constexpr std::size_t kDuzinaKljuca = 32;

// Bytes from the system's cryptographic random source; throws Greska when it fails.
std::string SlucajniBajtovi(std::size_t n);

// Standard base64 with padding, and its strict reader (nullopt for anything malformed).
std::string Base64(std::string_view bajtovi);
std::optional<std::string> IzBase64(std::string_view tekst);
// The URL-safe alphabet without padding.
std::string Base64URL(std::string_view bajtovi);
std::optional<std::string> IzBase64URL(std::string_view tekst);

// RFC 4648 base32 without padding; the reader takes either letter case and ignores padding.
std::string Base32(std::string_view bajtovi);
std::optional<std::string> IzBase32(std::string_view tekst);

// Equal texts, compared in time that does not depend on where they differ.
bool JednakoKonstantno(std::string_view a, std::string_view b);

// Lower-case hexadecimal SHA-256 of the text: what the database keeps instead of a session
// token, so that a copy of the database hands out no live session.
std::string DigestTokena(std::string_view token);

// AES-256-GCM with a fresh 12-byte nonce: base64 of nonce, ciphertext and tag.
// Throws Greska "kalmo: auth.Sifruj: …".
std::string Sifruj(std::string_view tekst, std::string_view kljuc);
// The reverse; throws Greska "kalmo: auth.Desifruj: …" for a wrong key, a short or
// malformed record, or one that fails authentication.
std::string Desifruj(std::string_view zapis, std::string_view kljuc);

// True for text that can only be a TOTP secret still kept in clear: base32 capitals and the
// digits 2–7, nothing else. An enciphered record always carries other base64 characters.
bool IzgledaKaoCistaTajna(std::string_view vrednost);

// The key for TOTP secrets: KALMO_TOTP_KEY from the environment (base64 of 32 bytes), or a new
// random key appended to the configuration file (created 0600 when missing) and put into the
// environment. Throws Greska with the reason when the key is malformed or cannot be stored.
std::string ucitajTotpKljuc(const std::string& putanja_env);

}  // namespace kalmo::auth
