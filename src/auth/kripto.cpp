/*
 * Collects the byte-level helpers of authentication: random bytes from getrandom, base64 in the
 * padded standard and unpadded URL-safe alphabets, base32, constant-time comparison, SHA-256 of
 * session tokens, and AES-256-GCM enciphering of TOTP secrets. Sifruj and Desifruj share one
 * record layout, the 12-byte nonce, the ciphertext and the 16-byte tag, base64-encoded as a whole.
 * ucitajTotpKljuc supplies the 32-byte key they need, from the environment or by generating one
 * and appending it to the configuration file.
 */
#include "auth/kripto.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "log/log.h"
#include "model/greska.h"

namespace kalmo::auth {

namespace {

// 12 bytes is GCM's standard nonce length; Sifruj draws a fresh random one for every record.
constexpr std::size_t kDuzinaNonce = 12;
constexpr std::size_t kDuzinaTaga = 16;

constexpr char kStandardni[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

std::string Kodiraj64(std::string_view in, const char* abeceda, bool dopuna) {
  std::string out;
  // Every 3 input bytes become 4 characters; for example 5 bytes reserve (5 + 2) / 3 * 4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                      static_cast<unsigned char>(in[i + 2]);
    out += abeceda[(v >> 18) & 63];
    out += abeceda[(v >> 12) & 63];
    out += abeceda[(v >> 6) & 63];
    out += abeceda[v & 63];
  }
  std::size_t ostatak = in.size() - i;
  // One leftover byte gives 2 characters and '==' padding, two give 3 characters and one '=';
  // without padding the length alone tells how many bytes the last group held.
  if (ostatak > 0) {
    std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (ostatak == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += abeceda[(v >> 18) & 63];
    out += abeceda[(v >> 12) & 63];
    if (ostatak == 2) out += abeceda[(v >> 6) & 63];
    if (dopuna) out.append(ostatak == 1 ? 2 : 1, '=');
  }
  return out;
}

int Vrednost64(char c, const char* abeceda) {
  // strchr would find the alphabet's terminating NUL for c == '\0', hence the explicit check.
  const char* p = std::strchr(abeceda, c);
  return (c == '\0' || p == nullptr) ? -1 : static_cast<int>(p - abeceda);
}

// Reads groups of base64 characters; `dopuna` demands the padded form, otherwise none is allowed.
std::optional<std::string> Dekodiraj64(std::string_view in, const char* abeceda, bool dopuna) {
  std::size_t bez = in.size();
  if (dopuna) {
    if (in.size() % 4 != 0) return std::nullopt;
    while (bez > 0 && in.size() - bez < 2 && in[bez - 1] == '=') --bez;
  }
  // One leftover character carries only 6 bits, less than a byte, so no encoding produces such a
  // length.
  if (bez % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(bez / 4 * 3 + 2);
  std::uint32_t akumulator = 0;
  int bitova = 0;
  for (std::size_t i = 0; i < bez; ++i) {
    int v = Vrednost64(in[i], abeceda);
    if (v < 0) return std::nullopt;
    // Bits arrive 6 at a time and a byte is emitted whenever 8 are available; fewer than 8 left at
    // the end are dropped.
    akumulator = (akumulator << 6) | static_cast<std::uint32_t>(v);
    bitova += 6;
    if (bitova >= 8) {
      bitova -= 8;
      out += static_cast<char>((akumulator >> bitova) & 0xFF);
    }
  }
  return out;
}

struct BrisacCipher {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, BrisacCipher>;

}  // namespace

std::string SlucajniBajtovi(std::size_t n) {
  std::string out(n, '\0');
  std::size_t popunjeno = 0;
  while (popunjeno < n) {
    // getrandom may return fewer bytes than asked, so the loop continues from where it stopped;
    // EINTR retries.
    ssize_t r = ::getrandom(out.data() + popunjeno, n - popunjeno, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw Greska(std::string("slučajni izvor: ") + std::strerror(errno));
    }
    popunjeno += static_cast<std::size_t>(r);
  }
  return out;
}

std::string Base64(std::string_view b) { return Kodiraj64(b, kStandardni, true); }
std::optional<std::string> IzBase64(std::string_view t) { return Dekodiraj64(t, kStandardni, true); }
std::string Base64URL(std::string_view b) { return Kodiraj64(b, kURL, false); }
std::optional<std::string> IzBase64URL(std::string_view t) { return Dekodiraj64(t, kURL, false); }

std::string Base32(std::string_view in) {
  std::string out;
  std::uint32_t akumulator = 0;
  int bitova = 0;
  for (char c : in) {
    akumulator = (akumulator << 8) | static_cast<unsigned char>(c);
    bitova += 8;
    while (bitova >= 5) {
      bitova -= 5;
      out += kBase32[(akumulator >> bitova) & 31];
    }
  }
  // The final partial group is padded with zero bits on the right. Example: 0xFF gives 11111
  // ('7'), then 111 shifted left by 2 is 28 ('4'), so "74".
  if (bitova > 0) out += kBase32[(akumulator << (5 - bitova)) & 31];
  return out;
}

std::optional<std::string> IzBase32(std::string_view in) {
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  std::string out;
  std::uint32_t akumulator = 0;
  int bitova = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a';
    } else if (c >= '2' && c <= '7') {
      v = c - '2' + 26;
    } else {
      return std::nullopt;
    }
    akumulator = (akumulator << 5) | static_cast<std::uint32_t>(v);
    bitova += 5;
    // Letters of either case and digits 2 to 7 add 5 bits each; any other character, including
    // inner '=', gives nullopt.
    if (bitova >= 8) {
      bitova -= 8;
      out += static_cast<char>((akumulator >> bitova) & 0xFF);
    }
  }
  return out;
}

bool JednakoKonstantno(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only the content comparison is constant-time; differing lengths return at once, and the empty
  // case skips CRYPTO_memcmp.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string DigestTokena(std::string_view token) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // SHA-256 yields 32 bytes, so the result is 64 hex characters.
  if (EVP_Digest(token.data(), token.size(), d, &n, EVP_sha256(), nullptr) != 1) {
    throw Greska("kalmo: auth.DigestTokena: SHA-256 nije uspeo");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 15];
  }
  return out;
}

std::string Sifruj(std::string_view tekst, std::string_view kljuc) {
  if (kljuc.size() != kDuzinaKljuca) {
    throw Greska("kalmo: auth.Sifruj: ključ mora imati " + std::to_string(kDuzinaKljuca) + " bajta");
  }
  try {
    std::string nonce = SlucajniBajtovi(kDuzinaNonce);
    Cipher ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw Greska("EVP_CIPHER_CTX_new");
    const auto* k = reinterpret_cast<const unsigned char*>(kljuc.data());
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, n) != 1) throw Greska("AES-GCM init");
    std::string out = nonce;
    // Sized up front for nonce, ciphertext and tag; GCM is a stream mode, so the ciphertext is as
    // long as the text.
    out.resize(kDuzinaNonce + tekst.size() + kDuzinaTaga);
    auto* izlaz = reinterpret_cast<unsigned char*>(out.data()) + kDuzinaNonce;
    int duzina = 0;
    if (EVP_EncryptUpdate(ctx.get(), izlaz, &duzina, reinterpret_cast<const unsigned char*>(tekst.data()),
                          static_cast<int>(tekst.size())) != 1) {
      throw Greska("AES-GCM šifrovanje");
    }
    int kraj = 0;
    // For GCM kraj stays 0, but the final call must run before the tag can be read.
    if (EVP_EncryptFinal_ex(ctx.get(), izlaz + duzina, &kraj) != 1) throw Greska("AES-GCM završetak");
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kDuzinaTaga),
                            izlaz + duzina + kraj) != 1) {
      throw Greska("AES-GCM tag");
    }
    return Base64(out);
  } catch (...) {
    Omotaj("kalmo: auth.Sifruj");
  }
}

std::string Desifruj(std::string_view zapis, std::string_view kljuc) {
  if (kljuc.size() != kDuzinaKljuca) {
    throw Greska("kalmo: auth.Desifruj: ključ mora imati " + std::to_string(kDuzinaKljuca) + " bajta");
  }
  auto podaci = IzBase64(zapis);
  if (!podaci) throw Greska("kalmo: auth.Desifruj: neispravan base64 zapis");
  if (podaci->size() < kDuzinaNonce) throw Greska("kalmo: auth.Desifruj: zapis je prekratak");
  // Shorter than nonce and tag: nothing can authenticate it.
  if (podaci->size() < kDuzinaNonce + kDuzinaTaga) throw Greska("kalmo: auth.Desifruj: poruka nije autentična");
  Cipher ctx(EVP_CIPHER_CTX_new());
  const auto* k = reinterpret_cast<const unsigned char*>(kljuc.data());
  const auto* sve = reinterpret_cast<const unsigned char*>(podaci->data());
  // Layout: first 12 bytes the nonce, last 16 bytes the tag, the ciphertext in between.
  const std::size_t duzina_sifre = podaci->size() - kDuzinaNonce - kDuzinaTaga;
  std::string tekst(duzina_sifre, '\0');
  int duzina = 0, kraj = 0;
  std::array<unsigned char, kDuzinaTaga> tag{};
  std::memcpy(tag.data(), sve + kDuzinaNonce + duzina_sifre, kDuzinaTaga);
  // The steps run in order and stop at the first failure; the tag must be set before DecryptFinal,
  // which is where authentication is checked. A null context fails the same way.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, sve) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(tekst.data()), &duzina,
                              sve + kDuzinaNonce, static_cast<int>(duzina_sifre)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kDuzinaTaga), tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(tekst.data()) + duzina, &kraj) == 1;
  if (!ok) throw Greska("kalmo: auth.Desifruj: poruka nije autentična");
  // Trims the text to what decryption actually produced.
  tekst.resize(static_cast<std::size_t>(duzina + kraj));
  return tekst;
}

bool IzgledaKaoCistaTajna(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v) {
    // Only characters that Base32 emits qualify; an empty value never does.
    if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'))) return false;
  }
  return true;
}

std::string ucitajTotpKljuc(const std::string& putanja_env) {
  const char* iz_okruzenja = std::getenv("KALMO_TOTP_KEY");
  // A non-empty environment value wins; a malformed one throws rather than being replaced by a new
  // key.
  if (iz_okruzenja != nullptr && *iz_okruzenja != '\0') {
    auto kljuc = IzBase64(iz_okruzenja);
    if (!kljuc) throw Greska("KALMO_TOTP_KEY nije ispravan base64: neispravan base64 zapis");
    if (kljuc->size() != kDuzinaKljuca) {
      throw Greska("KALMO_TOTP_KEY mora imati " + std::to_string(kDuzinaKljuca) + " bajta (trenutno " +
                   std::to_string(kljuc->size()) + ")");
    }
    return *kljuc;
  }

  std::string kljuc;
  try {
    kljuc = SlucajniBajtovi(kDuzinaKljuca);
  } catch (...) {
    Omotaj("generisanje ključa");
  }
  const std::string tekst = Base64(kljuc);

  // O_APPEND leaves existing settings in place; mode 0600 applies only when the file is created.
  int fd = ::open(putanja_env.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw Greska("otvaranje kalmo.env: " + std::string(std::strerror(errno)));
  // The leading newline keeps the key on a line of its own after a file without a final one.
  const std::string red = "\nKALMO_TOTP_KEY=" + tekst + "\n";
  std::size_t upisano = 0;
  while (upisano < red.size()) {
    // Loops over partial writes; on a real error the descriptor is closed and errno is saved first
    // so close cannot overwrite it.
    ssize_t r = ::write(fd, red.data() + upisano, red.size() - upisano);
    if (r < 0) {
      if (errno == EINTR) continue;
      int greska = errno;
      ::close(fd);
      throw Greska("upis ključa u kalmo.env: " + std::string(std::strerror(greska)));
    }
    upisano += static_cast<std::size_t>(r);
  }
  // close can report a deferred write error, so its result is checked.
  if (::close(fd) != 0) throw Greska("upis ključa u kalmo.env: " + std::string(std::strerror(errno)));

  ::setenv("KALMO_TOTP_KEY", tekst.c_str(), 1);
  log::Info("generisan nov KALMO_TOTP_KEY i upisan u kalmo.env");
  return kljuc;
}

}  // namespace kalmo::auth
