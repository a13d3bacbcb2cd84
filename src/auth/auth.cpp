/*
 * Hashes and checks passwords with bcrypt through libxcrypt, makes random UUID session tokens, and
 * builds, draws and checks TOTP second-factor secrets. Every bcrypt call goes through Kriptuj,
 * which keeps libxcrypt's scratch state on the heap and wipes it afterwards. The dummy hash used
 * by PotrosiVremeKaoProvera is computed once in a function-local static that all threads share. A
 * TOTP secret goes from SlucajniBajtovi through Base32 into an otpauth URI, which QRPngBase64
 * renders as a grey-scale PNG with libqrencode and libpng and then base64-encodes. ValidirajTotp
 * decodes the same base32 secret and lets liboath check the code, comparing each candidate in
 * constant time.
 */
#include "auth/auth.h"

#include <crypt.h>
#include <liboath/oath.h>
#include <png.h>
#include <qrencode.h>
#include <openssl/crypto.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "auth/kripto.h"
#include "model/greska.h"
#include "model/tekst.h"

namespace kalmo::auth {

namespace {

// The text behind the dummy hash; it opens nothing.
constexpr const char* kLaznaLozinka = "kalmo: lažna lozinka za ujednačavanje vremena prijave";

// Each TOTP step lasts 30 seconds; the same constant goes into the URI and into validation, so the
// authenticator app and the check always agree.
constexpr unsigned kTotpKorak = 30;
constexpr unsigned kTotpCifara = 6;
// 20 random bytes encode to exactly 32 base32 characters (160 bits / 5), so the secret never has a
// partial last group.
constexpr std::size_t kTotpBajtova = 20;
// Side of the square PNG in pixels; the symbol is scaled by a whole number of pixels per module to
// fit inside it.
constexpr int kQRStranica = 200;
constexpr int kTihaZona = 4;  // white modules around the code that scanners expect

// A bcrypt hash is exactly 60 characters: the 4-character prefix, two cost digits, '$', then salt
// and hash. Anything else is refused before libxcrypt sees it.
bool JeBcrypt(std::string_view h) {
  return h.size() == 60 && (h.starts_with("$2a$") || h.starts_with("$2b$") || h.starts_with("$2y$"));
}

// crypt_rn with its large scratch area on the heap; nullopt when libxcrypt refuses.
std::optional<std::string> Kriptuj(const std::string& lozinka, const std::string& podesavanje) {
  auto podaci = std::make_unique<crypt_data>();
  std::memset(podaci.get(), 0, sizeof(crypt_data));
  const char* r = crypt_rn(lozinka.c_str(), podesavanje.c_str(), podaci.get(), sizeof(crypt_data));
  std::optional<std::string> out;
  // crypt_rn returns a pointer into *podaci, so the text is copied out before the area is wiped; a
  // result starting with '*' is libxcrypt's failure token, not a hash.
  if (r != nullptr && r[0] != '*') out = r;
  // Wiped because the scratch area has held the password and state derived from it.
  OPENSSL_cleanse(podaci.get(), sizeof(crypt_data));
  return out;
}

const std::string& LazniHash() {
  // Built on the first call; C++ initialises a function-local static once even with concurrent
  // callers, and if HashujLozinku throws, the next call tries again.
  static const std::string hash = HashujLozinku(kLaznaLozinka);
  return hash;
}

struct OslobodiQR {
  void operator()(QRcode* q) const { QRcode_free(q); }
};

// libpng write callback: appends each chunk of encoded bytes to the vector that PisiPng registered
// as the io pointer.
void PisiUVektor(png_structp png, png_bytep podaci, png_size_t n) {
  auto* izlaz = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  izlaz->insert(izlaz->end(), podaci, podaci + n);
}

// Warnings are dropped; only errors, which arrive by longjmp, end the write.
void PngUpozorenje(png_structp, png_const_charp) {}

// libpng reports failures by longjmp: only plain pointers live in this frame. Returns the
// libpng message on failure, nullptr on success.
const char* PisiPng(png_bytep* redovi, int stranica, std::vector<unsigned char>* izlaz) {
  // The returned message must outlive this frame, so it is kept in thread-local storage rather
  // than on the stack.
  static thread_local char poruka[128];
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngUpozorenje);
  if (png == nullptr) return "png_create_write_struct";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "png_create_info_struct";
  }
  // After a libpng error control returns here with a non-zero value; the structs are freed and the
  // caller throws, discarding whatever bytes reached izlaz.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::snprintf(poruka, sizeof poruka, "libpng nije upisao sliku");
    return poruka;
  }
  png_set_write_fn(png, izlaz, PisiUVektor, nullptr);
  // 8-bit grey, one byte per pixel, matching the rows QRPngBase64 prepares (0x00 black, 0xFF
  // white).
  png_set_IHDR(png, info, static_cast<png_uint_32>(stranica), static_cast<png_uint_32>(stranica), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, redovi);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return nullptr;
}

// Carries the expected code to UporediKonstantno through liboath's void* handle.
struct PoredjenjeKoda {
  const char* kod;
};

// liboath calls this for each candidate OTP in the window; 0 means a match, as with strcmp.
int UporediKonstantno(void* rucka, const char* probni) {
  const char* kod = static_cast<PoredjenjeKoda*>(rucka)->kod;
  return JednakoKonstantno(kod, probni) ? 0 : 1;
}

void InicijalizujOath() {
  // oath_init runs once per process however many threads validate codes.
  static std::once_flag jednom;
  std::call_once(jednom, [] { oath_init(); });
}

}  // namespace

namespace detalj {

std::string BcryptHash(std::string_view lozinka, int cena) {
  // crypt takes a C string, so a NUL would silently shorten the password; such input is refused
  // instead of hashing a prefix.
  if (lozinka.find('\0') != std::string_view::npos) throw Greska("lozinka sadrži NUL bajt");
  char so[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null random-bytes argument lets libxcrypt draw the salt from the system source.
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cena), nullptr, 0, so, sizeof so) == nullptr) {
    throw Greska(std::string("crypt_gensalt: ") + std::strerror(errno));
  }
  auto hash = Kriptuj(std::string(lozinka), so);
  if (!hash) throw Greska(std::string("crypt: ") + std::strerror(errno));
  return *hash;
}

}  // namespace detalj

std::string HashujLozinku(std::string_view lozinka) {
  try {
    // Any failure is handed to Omotaj with this function's name as the context.
    return detalj::BcryptHash(lozinka, kBcryptCena);
  } catch (...) {
    Omotaj("kalmo: auth.HashujLozinku");
  }
}

bool ProveriLozinku(std::string_view hash, std::string_view lozinka) {
  // Checked before crypt: a NUL would cut the password short, and a non-bcrypt setting could
  // select another algorithm.
  if (!JeBcrypt(hash) || lozinka.find('\0') != std::string_view::npos) return false;
  auto dobijeno = Kriptuj(std::string(lozinka), std::string(hash));
  // Passing the stored hash as the setting reuses its salt and cost, so the right password
  // reproduces the same 60-character string; the comparison is constant-time.
  return dobijeno && JednakoKonstantno(*dobijeno, hash);
}

void PotrosiVremeKaoProvera(std::string_view lozinka) {
  // Cuts at the first NUL instead of refusing, so even such input pays the full bcrypt cost; the
  // result is discarded.
  std::string bez_nul(lozinka.substr(0, lozinka.find('\0')));
  (void)Kriptuj(bez_nul, LazniHash());
}

// Calling this at start-up moves the cost-12 hashing out of the first sign-in with an unknown
// name.
void PripremiLazniHash() { (void)LazniHash(); }

std::string GenerisiToken() {
  // Forces the version nibble to 4 and the variant bits to 10; for example a byte 6 of 0xA7
  // becomes 0x47.
  std::string b = SlucajniBajtovi(16);
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  uuid_t u;
  std::memcpy(u, b.data(), sizeof u);
  // 36 characters of 8-4-4-4-12 plus the terminating NUL.
  char tekst[37];
  uuid_unparse_lower(u, tekst);
  return tekst;
}

std::string TotpURI(const std::string& tajna, const std::string& nalog, const std::string& izdavac) {
  const std::string izd = izdavac.empty() ? "Kalmo" : izdavac;
  // The issuer appears twice, as the label prefix and as the issuer parameter, each
  // percent-encoded.
  return "otpauth://totp/" + ProcentnoKodiraj(izd) + ":" + ProcentnoKodiraj(nalog) + "?algorithm=SHA1&digits=" +
         std::to_string(kTotpCifara) + "&issuer=" + ProcentnoKodiraj(izd) + "&period=" + std::to_string(kTotpKorak) +
         "&secret=" + ProcentnoKodiraj(tajna);
}

std::string QRPngBase64(const std::string& tekst) {
  // Version 0 lets libqrencode pick the smallest symbol that holds the text; medium error
  // correction, 8-bit mode, case-sensitive.
  std::unique_ptr<QRcode, OslobodiQR> qr(QRcode_encodeString(tekst.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  if (!qr) throw Greska(std::string("qr: ") + std::strerror(errno));
  const int moduli = qr->width;
  int zona = kTihaZona;
  // Example: a 33-module symbol gives 200 / (33 + 8) = 4 pixels per module. If even the quiet zone
  // leaves no room for 1 pixel, the zone is dropped and the symbol alone is fitted.
  int razmera = kQRStranica / (moduli + 2 * zona);
  if (razmera == 0) {
    zona = 0;
    razmera = kQRStranica / moduli;
  }
  if (razmera == 0) throw Greska("qr: kod je veći od slike " + std::to_string(kQRStranica) + " piksela");
  // Centres the symbol; with 33 modules at 4 pixels, (200 - 132) / 2 = 34 white pixels on each
  // side, which also holds the quiet zone.
  const int pomak = (kQRStranica - moduli * razmera) / 2;

  // Starts all white; only dark modules are painted black below.
  std::vector<unsigned char> pikseli(static_cast<std::size_t>(kQRStranica) * kQRStranica, 0xFF);
  for (int y = 0; y < moduli; ++y) {
    for (int x = 0; x < moduli; ++x) {
      // libqrencode marks a dark module by the lowest bit of its byte; the other bits carry other
      // information.
      if ((qr->data[y * moduli + x] & 1) == 0) continue;
      for (int dy = 0; dy < razmera; ++dy) {
        auto* red = &pikseli[static_cast<std::size_t>(pomak + y * razmera + dy) * kQRStranica];
        std::memset(red + pomak + x * razmera, 0, static_cast<std::size_t>(razmera));
      }
    }
  }
  // libpng wants one pointer per row into the contiguous buffer.
  std::vector<png_bytep> redovi(kQRStranica);
  for (int y = 0; y < kQRStranica; ++y) redovi[y] = &pikseli[static_cast<std::size_t>(y) * kQRStranica];
  std::vector<unsigned char> png;
  if (const char* greska = PisiPng(redovi.data(), kQRStranica, &png)) throw Greska(std::string("png: ") + greska);
  return Base64(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

TotpPodaci GenerisuTotpTajnu(const std::string& nalog, const std::string& izdavac) {
  TotpPodaci p;
  try {
    // Secret and URI are made first; the image gets its own try so its failure keeps the prefix of
    // the failing step.
    p.Tajna = Base32(SlucajniBajtovi(kTotpBajtova));
    p.URI = TotpURI(p.Tajna, nalog, izdavac);
  } catch (...) {
    Omotaj("kalmo: auth.GenerisuTotpTajnu");
  }
  try {
    p.QRBase64 = QRPngBase64(p.URI);
  } catch (...) {
    // The image's own prefix ("qr: …" or "png: …") names the step.
    Omotaj("kalmo: auth.GenerisuTotpTajnu");
  }
  return p;
}

// Unlike GenerisuTotpTajnu this reports no std::exception to the caller: a failed URI gives two
// empty texts, a failed image an empty second text.
std::pair<std::string, std::string> RegenerisiTotpQR(const std::string& tajna, const std::string& nalog,
                                                      const std::string& izdavac) {
  std::string uri;
  try {
    uri = TotpURI(tajna, nalog, izdavac);
  } catch (const std::exception&) {
    return {};
  }
  try {
    return {uri, QRPngBase64(uri)};
  } catch (const std::exception&) {
    return {uri, ""};
  }
}

bool ValidirajTotp(std::string_view kod, std::string_view tajna, std::chrono::system_clock::time_point sada) {
  while (!kod.empty() && kod.front() == ' ') kod.remove_prefix(1);
  while (!kod.empty() && kod.back() == ' ') kod.remove_suffix(1);
  // After trimming, only exactly six ASCII digits go on to the secret.
  if (kod.size() != kTotpCifara) return false;
  for (char c : kod) {
    if (c < '0' || c > '9') return false;
  }
  auto kljuc = IzBase32(tajna);
  // A secret that is not valid base32, or decodes to nothing, makes every code fail.
  if (!kljuc || kljuc->empty()) return false;
  InicijalizujOath();
  const std::string k(kod);
  PoredjenjeKoda p{k.c_str()};
  // liboath takes Unix seconds and derives the step as t / 30.
  const auto t = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(sada.time_since_epoch()).count());
  // Start offset 0 and window 1: the steps before, at and after the current one are tried, each
  // compared by the callback.
  int r = oath_totp_validate_callback(kljuc->data(), kljuc->size(), t, kTotpKorak, 0, kTotpCifara, 1,
                                      UporediKonstantno, &p);
  // liboath returns the matching position, 0 or more, on success and a negative error code
  // otherwise.
  return r >= 0;
}

}  // namespace kalmo::auth
