/*
 * Tests how backup codes are normalised and generated, and how the authentication log behaves. The
 * log tests cover escaping of control characters, choosing the first usable log path, the file
 * mode, and one line per event. InitAuthLog takes candidate paths in order and returns the one it
 * opened, and ZapisiAuthLog then writes there. That is why the test finally calls InitAuthLog({})
 * before deleting the folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "auth/authlog.h"
#include "auth/rezervni.h"

namespace kalmo::auth {
namespace {

TEST(Rezervni, Normalizacija) {
  struct Slucaj {
    const char* ulaz;
    const char* izlaz;
  } slucajevi[] = {
      {"ab12 cd34", "AB12-CD34"},     {"ab12-cd3", "AB12CD3"},     {"ab12-cd34-x", "AB12CD34X"},
      {"AB12-CD34", "AB12-CD34"},     {"  ab12cd34\t", "AB12-CD34"}, {"ab12_cd34", "AB12-CD34"},
      {"ab12čcd34", "AB12-CD34"},     {"", ""},                    {"----", ""},
  };
  // The input is uppercased, and spaces, dashes, underscores and non-ASCII bytes are dropped. A
  // dash is placed after the fourth character only when exactly eight characters remain. For
  // example, the seven characters "ab12-cd3" come back as "AB12CD3".
  for (const auto& s : slucajevi) {
    EXPECT_EQ(NormalizujRezervniKod(s.ulaz), s.izlaz) << s.ulaz;
  }
}

TEST(Rezervni, GenerisaniKodoviImajuOblikIAbecedu) {
  auto kodovi = GenerisiRezervneKodove(10);
  ASSERT_EQ(kodovi.size(), 10u);
  // The alphabet is digits plus uppercase letters without I, L, O and U.
  const std::regex oblik("[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}");
  for (const auto& k : kodovi) {
    EXPECT_TRUE(std::regex_match(k, oblik)) << k;
    // Generated codes are already in normal form.
    EXPECT_EQ(NormalizujRezervniKod(k), k);
  }
  EXPECT_EQ(std::set<std::string>(kodovi.begin(), kodovi.end()).size(), 10u);
  EXPECT_TRUE(GenerisiRezervneKodove(0).empty());
}

TEST(AuthLog, KontrolniZnaciSeEscapuju) {
  EXPECT_EQ(BezKontrolnih("ana"), "ana");
  // Each control character, DEL included, becomes \x followed by two lowercase hex digits.
  EXPECT_EQ(BezKontrolnih("a\r\nb\tc\x1b\x7f"), "a\\x0d\\x0ab\\x09c\\x1b\\x7f");
  // A backslash is doubled, so text that already looks like an escape cannot pass for one.
  EXPECT_EQ(BezKontrolnih("a\\x0a"), "a\\\\x0a");
  EXPECT_EQ(BezKontrolnih("Đorđe"), "Đorđe");
}

TEST(AuthLog, JedanRedPoDogadjajuUFajluZaVlasnikaIGrupu) {
  auto folder = std::filesystem::temp_directory_path() / ("kalmo_authlog_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const std::string putanja = (folder / "logs" / "auth.log").string();
  // The first candidate cannot be made (a file stands where its folder should be).
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "zauzeto") << "x";
  // "zauzeto" is a file, so the folder for the first candidate cannot be created and the second
  // candidate is used.
  auto izabrana = InitAuthLog({(folder / "zauzeto" / "auth.log").string(), putanja});
  ASSERT_EQ(izabrana, putanja);

  struct stat st {};
  ASSERT_EQ(::stat(putanja.c_str(), &st), 0);
  // The log is readable by owner and group only, and only the owner may write.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // The CR and LF in this name would otherwise start a forged log line.
  ZapisiAuthLog(kDogadjajNeuspeh, "10.0.0.7", "admin\r\n2024-01-01 00:00:00 [SUCCESS] user=admin", kRazlogNepoznatKorisnik);
  ZapisiAuthLog(kDogadjajUspeh, "10.0.0.7", "pera", kRazlogOk);

  std::ifstream f(putanja);
  std::vector<std::string> redovi;
  for (std::string red; std::getline(f, red);) redovi.push_back(red);
  ASSERT_EQ(redovi.size(), 2u);
  // A timestamp to the second, then "[EVENT] user=… ip=… reason=…".
  const std::regex oblik(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(redovi[0], m, oblik)) << redovi[0];
  EXPECT_EQ(m[1].str(),
            "[FAILED] user=admin\\x0d\\x0a2024-01-01 00:00:00 [SUCCESS] user=admin ip=10.0.0.7 reason=wrong_user");
  ASSERT_TRUE(std::regex_match(redovi[1], m, oblik));
  EXPECT_EQ(m[1].str(), "[SUCCESS] user=pera ip=10.0.0.7 reason=ok");

  InitAuthLog({});  // back to standard output, so the file can go
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kalmo::auth
