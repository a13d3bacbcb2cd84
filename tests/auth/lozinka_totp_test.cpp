/*
 * Tests bcrypt password hashing, random tokens, and TOTP codes together with their otpauth URI and
 * QR image. ProveriLozinku returns false rather than throwing on malformed hashes, while
 * HashujLozinku throws on a NUL byte. TOTP secrets are passed as Base32 text. ValidirajTotp
 * decodes the secret and accepts a code at a time point up to one 30-second step away.
 * GenerisuTotpTajnu, TotpURI and RegenerisiTotpQR build the URI and a Base64 PNG.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "auth/auth.h"
#include "auth/kripto.h"

namespace kalmo::auth {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Published bcrypt vectors (cost 5), in both the "$2a$" and "$2b$" forms: stored hashes made
// by other bcrypt implementations must keep working.
TEST(Lozinka, ObjavljeniBcryptVektori) {
  struct Slucaj {
    const char* hash;
    const char* lozinka;
  } slucajevi[] = {
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U"},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK", "U*U*"},
      {"$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a", "U*U*U"},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy", ""},
      {"$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui",
       "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored"},
      {"$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U"},
  };
  // Every vector must verify, and the same password with an "x" in front must fail.
  for (const auto& s : slucajevi) {
    SCOPED_TRACE(s.hash);
    EXPECT_TRUE(ProveriLozinku(s.hash, s.lozinka));
    EXPECT_FALSE(ProveriLozinku(s.hash, "x" + std::string(s.lozinka)));
  }
}

TEST(Lozinka, NeispravniHesoviIPreseceneLozinkeNePolaze) {
  const std::string dobar = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
  // An empty hash, a hash cut to 59 of its 60 characters, a non-bcrypt prefix and "*0" all give
  // false, not an exception.
  EXPECT_FALSE(ProveriLozinku("", "U*U"));
  EXPECT_FALSE(ProveriLozinku(dobar.substr(0, 59), "U*U"));
  EXPECT_FALSE(ProveriLozinku("$1$abcdefgh$" + std::string(48, 'x'), "U*U"));
  EXPECT_FALSE(ProveriLozinku("*0", "U*U"));
  // bcrypt reads a C string: "U*U\0…" would be cut to "U*U" and match.
  EXPECT_FALSE(ProveriLozinku(dobar, std::string("U*U\0bilo sta", 12)));
}

TEST(Lozinka, HesCene12) {
  const std::string hash = HashujLozinku("Lozinka čžš 123");
  // A bcrypt hash is 60 characters long. The prefix shows the "$2b$" form at cost 12.
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_EQ(hash.substr(0, 7), "$2b$12$");
  EXPECT_TRUE(ProveriLozinku(hash, "Lozinka čžš 123"));
  EXPECT_FALSE(ProveriLozinku(hash, "Lozinka čžš 124"));
  // A fresh salt each time.
  EXPECT_NE(detalj::BcryptHash("isto", 4), detalj::BcryptHash("isto", 4));
  // Hashing refuses a password containing NUL, since bcrypt would silently stop at that byte.
  try {
    HashujLozinku(std::string("a\0b", 3));
    FAIL() << "NUL bajt je prihvaćen";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "kalmo: auth.HashujLozinku: lozinka sadrži NUL bajt");
  }
}

TEST(Token, VerzijaCetiriMalimSlovima) {
  // This is a version 4 UUID: the third group starts with 4, the fourth group starts with 8, 9, a
  // or b, and every hex digit is lowercase.
  const std::regex oblik("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> vidjeni;
  for (int i = 0; i < 50; ++i) {
    std::string t = GenerisiToken();
    EXPECT_TRUE(std::regex_match(t, oblik)) << t;
    vidjeni.insert(t);
  }
  // 50 draws must give 50 distinct tokens.
  EXPECT_EQ(vidjeni.size(), 50u);
}

// RFC 6238 appendix B, SHA-1: the secret is the ASCII text "12345678901234567890"; the
// six-digit code is the last six digits of the published eight-digit value.
TEST(Totp, RfcVektori) {
  // ValidirajTotp takes the secret in Base32, so the ASCII secret is encoded first.
  const std::string tajna = Base32("12345678901234567890");
  struct Slucaj {
    long long t;
    const char* kod;
  } slucajevi[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"},
  };
  for (const auto& s : slucajevi) {
    SCOPED_TRACE(s.t);
    system_clock::time_point t{seconds(s.t)};
    EXPECT_TRUE(ValidirajTotp(s.kod, tajna, t));
    // Surrounding spaces are trimmed before the check.
    EXPECT_TRUE(ValidirajTotp(std::string(" ") + s.kod + " ", tajna, t));
    EXPECT_FALSE(ValidirajTotp(s.kod, Base32("12345678901234567891"), t));
  }
}

TEST(Totp, JedanKorakTolerancije) {
  const std::string tajna = Base32("12345678901234567890");
  // 287082 belongs to the step 30–59.
  for (long long t : {30LL, 59LL, 60LL, 89LL, 0LL}) {
    // The step is floor(t/30). Step 1's code is accepted in steps 0 to 2, so any time from 0
    // through 89 passes.
    EXPECT_TRUE(ValidirajTotp("287082", tajna, system_clock::time_point{seconds(t)})) << t;
  }
  for (long long t : {90LL, 120LL}) {
    // 90 and 120 fall in steps 3 and 4, more than one step away.
    EXPECT_FALSE(ValidirajTotp("287082", tajna, system_clock::time_point{seconds(t)})) << t;
  }
}

TEST(Totp, NeispravanUnos) {
  const std::string tajna = Base32("12345678901234567890");
  const system_clock::time_point t{seconds(59)};
  // A code must be exactly six digits, with no inner space and no sign.
  for (const char* kod : {"", "28708", "2870822", "28708a", "287 082", "+87082"}) {
    EXPECT_FALSE(ValidirajTotp(kod, tajna, t)) << kod;
  }
  // An empty or non-Base32 secret gives false, not an exception.
  EXPECT_FALSE(ValidirajTotp("287082", "", t));
  EXPECT_FALSE(ValidirajTotp("287082", "NIJE-BASE32!", t));
}

TEST(Totp, NovaTajnaUriIQR) {
  TotpPodaci p = GenerisuTotpTajnu("pera peric", "Servis Žika");
  // 32 Base32 characters of 5 bits each make the 20 bytes checked below.
  EXPECT_TRUE(std::regex_match(p.Tajna, std::regex("[A-Z2-7]{32}"))) << p.Tajna;
  ASSERT_TRUE(IzBase32(p.Tajna));
  EXPECT_EQ(IzBase32(p.Tajna)->size(), 20u);
  // Spaces and the UTF-8 bytes of "Ž" are percent-encoded. The issuer appears both in the label
  // and as a parameter.
  EXPECT_EQ(p.URI, "otpauth://totp/Servis%20%C5%BDika:pera%20peric?algorithm=SHA1&digits=6"
                   "&issuer=Servis%20%C5%BDika&period=30&secret=" + p.Tajna);

  // The image: a PNG of exactly 200 × 200 pixels.
  auto png = IzBase64(p.QRBase64);
  ASSERT_TRUE(png);
  // More than 24 bytes are needed to read the signature, the chunk type at offset 12 and the width
  // and height fields at offset 16.
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(png->substr(16, 8), std::string("\0\0\0\xc8\0\0\0\xc8", 8));

  // Each call draws a new secret.
  EXPECT_NE(GenerisuTotpTajnu("pera", "").Tajna, p.Tajna);
}

TEST(Totp, PrazanIzdavacJeKalmoAPonovljeniQRNosiIstuTajnu) {
  // An empty issuer becomes "Kalmo" in both the label and the issuer parameter.
  EXPECT_EQ(TotpURI("ABC", "ana", ""),
            "otpauth://totp/Kalmo:ana?algorithm=SHA1&digits=6&issuer=Kalmo&period=30&secret=ABC");
  // Rebuilds the URI and the image from a stored secret.
  auto [uri, qr] = RegenerisiTotpQR("JBFHX9CSUMMI2IFV", "ana", "");
  EXPECT_EQ(uri, TotpURI("JBFHX9CSUMMI2IFV", "ana", "Kalmo"));
  EXPECT_NE(uri.find("secret=JBFHX9CSUMMI2IFV"), std::string::npos);
  EXPECT_FALSE(qr.empty());
}

TEST(Totp, PredugTekstNemaQR) {
  // No QR version holds this many bytes.
  EXPECT_THROW(QRPngBase64(std::string(5000, 'x')), std::exception);
  // With a text too long for a QR code, RegenerisiTotpQR does not throw. It still returns the URI,
  // with an empty image.
  auto [uri, qr] = RegenerisiTotpQR(std::string(4000, 'A'), "ana", "");
  EXPECT_FALSE(uri.empty());
  EXPECT_TRUE(qr.empty());
}

}  // namespace
}  // namespace kalmo::auth
