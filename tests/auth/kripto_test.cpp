/*
 * Tests the encoding helpers and how TOTP secrets are kept: Base64, Base64URL and Base32 in both
 * directions, SHA-256 digests of tokens, authenticated encryption under a 32-byte key, and loading
 * that key. The decoders return a value that tests false on bad input and dereferences to the
 * bytes. Sifruj and Desifruj throw, and their exact messages are compared. An encrypted record is
 * Base64 of nonce, ciphertext and tag, so the tests decode it, alter bytes and re-encode it.
 * ucitajTotpKljuc reads and also sets KALMO_TOTP_KEY, so the fixture clears that variable around
 * each test.
 */
#include "auth/kripto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kalmo::auth {
namespace {

// Returns the what() text of any std::exception that f throws, or the marker "(bez greške)" if f
// returns normally. A missing throw therefore shows up as a failed string comparison.
std::string Poruka(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(bez greške)";
}

// RFC 4648 section 10.
TEST(Kodiranje, RfcVektori) {
  // The Base32 column carries no '=' padding, so Base32 encodes without it.
  struct Slucaj {
    const char* ulaz;
    const char* b64;
    const char* b32;
  } slucajevi[] = {
      {"", "", ""},           {"f", "Zg==", "MY"},          {"fo", "Zm8=", "MZXQ"},
      {"foo", "Zm9v", "MZXW6"}, {"foob", "Zm9vYg==", "MZXW6YQ"}, {"fooba", "Zm9vYmE=", "MZXW6YTB"},
      {"foobar", "Zm9vYmFy", "MZXW6YTBOI"},
  };
  for (const auto& s : slucajevi) {
    SCOPED_TRACE(s.ulaz);
    EXPECT_EQ(Base64(s.ulaz), s.b64);
    EXPECT_EQ(IzBase64(s.b64), s.ulaz);
    EXPECT_EQ(Base32(s.ulaz), s.b32);
    EXPECT_EQ(IzBase32(s.b32), s.ulaz);
    // The URL form is the standard form with its padding cut off. For example, "f" gives "Zg==",
    // which becomes "Zg".
    std::string url = s.b64;
    while (!url.empty() && url.back() == '=') url.pop_back();
    EXPECT_EQ(Base64URL(s.ulaz), url);
    EXPECT_EQ(IzBase64URL(url), s.ulaz);
  }
  // The result uses '-' and '_', where the standard alphabet would have '+' and '/'.
  EXPECT_EQ(Base64URL("\xfb\xff"), "-_8");
  // The Base32 decoder also accepts lowercase letters and trailing padding.
  EXPECT_EQ(IzBase32("mzxw6ytboi======"), "foobar");
}

TEST(Kodiranje, NeispravanBase64) {
  // The rejected inputs are: wrong padding counts, missing padding, padding in the middle or at
  // the front, characters outside the alphabet (including a newline) and the URL alphabet.
  for (const char* t : {"Zg=", "Zg", "Z===", "Zm9v!", "Zm9v\n", "=Zm9", "Zg==Zg==", "-_8="}) {
    EXPECT_FALSE(IzBase64(t)) << t;
  }
  // The URL decoder rejects padding. A single character cannot carry a whole byte.
  EXPECT_FALSE(IzBase64URL("Zg=="));
  EXPECT_FALSE(IzBase64URL("Z"));
  // '1' is outside the Base32 alphabet.
  EXPECT_FALSE(IzBase32("MZXW1"));
}

TEST(Kripto, Sha256Tokena) {
  // The result is lowercase hex, 64 characters long even for empty input.
  EXPECT_EQ(DigestTokena("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(DigestTokena("").size(), 64u);
}

TEST(Kripto, SifrovanjeSvezimNonceom) {
  const std::string kljuc = SlucajniBajtovi(32);
  const std::string tajna = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
  std::string a = Sifruj(tajna, kljuc);
  std::string b = Sifruj(tajna, kljuc);
  // Each call draws a fresh nonce, so the same secret under the same key gives different records.
  EXPECT_NE(a, b);
  EXPECT_EQ(Desifruj(a, kljuc), tajna);
  EXPECT_EQ(Desifruj(b, kljuc), tajna);
  // nonce 12 + secret 32 + tag 16 bytes.
  EXPECT_EQ(IzBase64(a)->size(), 60u);
  EXPECT_FALSE(IzgledaKaoCistaTajna(a));
  // An empty secret round-trips.
  EXPECT_EQ(Desifruj(Sifruj("", kljuc), kljuc), "");
}

TEST(Kripto, IzmenaBiloKogDelaSeOtkriva) {
  const std::string kljuc = SlucajniBajtovi(32);
  const std::string zapis = *IzBase64(Sifruj("JBSWY3DPEHPK3PXP", kljuc));
  // A flipped bit in the nonce, in the ciphertext and in the tag; a cut tag; a wrong key.
  for (std::size_t i : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{20}, zapis.size() - 1}) {
    std::string izmenjen = zapis;
    izmenjen[i] = static_cast<char>(izmenjen[i] ^ 0x01);
    // Each altered byte gives the same authentication error, never a decoding error.
    EXPECT_EQ(Poruka([&] { Desifruj(Base64(izmenjen), kljuc); }), "kalmo: auth.Desifruj: poruka nije autentična")
        << i;
  }
  EXPECT_THROW(Desifruj(Base64(zapis.substr(0, zapis.size() - 1)), kljuc), std::exception);
  EXPECT_THROW(Desifruj(Base64(zapis), SlucajniBajtovi(32)), std::exception);
}

TEST(Kripto, GreskeKljucaIZapisa) {
  const std::string kljuc = SlucajniBajtovi(32);
  EXPECT_EQ(Poruka([&] { Sifruj("x", std::string(16, 'k')); }), "kalmo: auth.Sifruj: ključ mora imati 32 bajta");
  EXPECT_EQ(Poruka([&] { Desifruj("x", std::string(33, 'k')); }), "kalmo: auth.Desifruj: ključ mora imati 32 bajta");
  // "kratko" decodes to 6 bytes, fewer than the 12-byte nonce plus the 16-byte tag.
  EXPECT_EQ(Poruka([&] { Desifruj(Base64("kratko"), kljuc); }), "kalmo: auth.Desifruj: zapis je prekratak");
  EXPECT_EQ(Poruka([&] { Desifruj("nije base64!", kljuc); }), "kalmo: auth.Desifruj: neispravan base64 zapis");
  // A secret still in clear: valid base64 by chance, but it never authenticates.
  EXPECT_THROW(Desifruj("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP", kljuc), std::exception);
}

// The rejected values are: empty, lowercase, padding, a space, the digits 1 and 8 (outside 2–7),
// and Base64 symbols.
TEST(Kripto, IzgledCisteTajne) {
  EXPECT_TRUE(IzgledaKaoCistaTajna("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"));
  for (const char* v : {"", "jbswy3dp", "JBSWY3DP=", "JBSW Y3DP", "ABC1", "ABC8", "AB+/"}) {
    EXPECT_FALSE(IzgledaKaoCistaTajna(v)) << v;
  }
}

class KljucTotp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep folders apart across processes and tests.
    folder_ = std::filesystem::temp_directory_path() / ("kalmo_kljuc_" + std::to_string(::getpid()) + "_" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    env_ = (folder_ / "kalmo.env").string();
    ::unsetenv("KALMO_TOTP_KEY");
  }
  // The variable is cleared again because ucitajTotpKljuc exports the key it loads.
  void TearDown() override {
    ::unsetenv("KALMO_TOTP_KEY");
    std::filesystem::remove_all(folder_);
  }
  // Returns the whole env file, or an empty string if the file is missing.
  std::string Sadrzaj() const {
    std::ifstream f(env_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::filesystem::path folder_;
  std::string env_;
};

// A valid key comes back decoded. Other lengths report the actual byte count. A decoding failure
// carries the decoder's message.
TEST_F(KljucTotp, IzOkruzenja) {
  const std::string kljuc = SlucajniBajtovi(32);
  struct Slucaj {
    std::string vrednost;
    std::string greska;
  } slucajevi[] = {
      {Base64(kljuc), ""},
      {Base64(SlucajniBajtovi(16)), "KALMO_TOTP_KEY mora imati 32 bajta (trenutno 16)"},
      {Base64(SlucajniBajtovi(48)), "KALMO_TOTP_KEY mora imati 32 bajta (trenutno 48)"},
      {"%%%nije base64", "KALMO_TOTP_KEY nije ispravan base64: neispravan base64 zapis"},
  };
  for (const auto& s : slucajevi) {
    SCOPED_TRACE(s.vrednost);
    ::setenv("KALMO_TOTP_KEY", s.vrednost.c_str(), 1);
    if (s.greska.empty()) {
      EXPECT_EQ(ucitajTotpKljuc(env_), kljuc);
    } else {
      EXPECT_EQ(Poruka([&] { ucitajTotpKljuc(env_); }), s.greska);
    }
  }
  // The environment was used: nothing was written.
  EXPECT_FALSE(std::filesystem::exists(env_));
}

TEST_F(KljucTotp, NovKljucSeDopisujeUPostojeciFajl) {
  // The file has no final newline, so the loader must add one before its own line.
  std::ofstream(env_) << "KALMO_PORT=8080";  // no final newline
  const std::string kljuc = ucitajTotpKljuc(env_);
  ASSERT_EQ(kljuc.size(), 32u);
  const std::string tekst = Base64(kljuc);
  // 32 bytes make 11 Base64 groups of 4 characters, which is 44.
  EXPECT_EQ(tekst.size(), 44u);
  EXPECT_EQ(Sadrzaj(), "KALMO_PORT=8080\nKALMO_TOTP_KEY=" + tekst + "\n");
  ASSERT_NE(std::getenv("KALMO_TOTP_KEY"), nullptr);
  EXPECT_EQ(std::string(std::getenv("KALMO_TOTP_KEY")), tekst);
  // The next start finds it in the environment and gets the same key.
  EXPECT_EQ(ucitajTotpKljuc(env_), kljuc);
}

TEST_F(KljucTotp, NedostajuciFajlSePraviSamoZaVlasnika) {
  const std::string kljuc = ucitajTotpKljuc(env_);
  struct stat st {};
  ASSERT_EQ(::stat(env_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Even for a new file, a newline comes before the key line.
  EXPECT_EQ(Sadrzaj(), "\nKALMO_TOTP_KEY=" + Base64(kljuc) + "\n");
}

TEST_F(KljucTotp, NeupisivFajlJeGreska) {
  const std::string putanja = (folder_ / "nema" / "kalmo.env").string();
  // The folder "nema" does not exist, so opening fails. rfind(..., 0) == 0 checks the message
  // prefix.
  EXPECT_EQ(Poruka([&] { ucitajTotpKljuc(putanja); }).rfind("otvaranje kalmo.env: ", 0), 0u);
}

}  // namespace
}  // namespace kalmo::auth
