/*
 * Tests how env files are parsed, how they are loaded without overriding variables that are
 * already set, and how the path of kalmo.env is derived from the database path.
 */
#include "config/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/firstrun.h"

namespace kalmo::config {
namespace {

TEST(Env, ParsiranjeRedova) {
  // The lines cover: comments and blank lines, an "export " prefix, spaces around the key and the
  // value, a trailing # comment, double quotes with \n and \" escapes, literal single quotes, a
  // second '=', a CRLF ending, a line without '=' and a key starting with a digit.
  auto v = ParsirajEnv(
      "# komentar\n"
      "KALMO_PORT=8080\n"
      "\n"
      "export KALMO_ENV=production\n"
      "  RAZMACI  =  vrednost sa razmakom   \n"
      "KOMENTAR=abc # posle\n"
      "DVOSTRUKI=\"a\\nb \\\"c\\\" # nije komentar\"\n"
      "JEDNOSTRUKI='bez \\n izlaza'\n"
      "PRAZNO=\n"
      "KLJUC=sa=znakom\n"
      "WINDOWS=crlf\r\n"
      "bez znaka jednakosti\n"
      "1LOSE=ime\n");
  EXPECT_EQ(v["KALMO_PORT"], "8080");
  EXPECT_EQ(v["KALMO_ENV"], "production");
  EXPECT_EQ(v["RAZMACI"], "vrednost sa razmakom");
  EXPECT_EQ(v["KOMENTAR"], "abc");
  EXPECT_EQ(v["DVOSTRUKI"], "a\nb \"c\" # nije komentar");
  EXPECT_EQ(v["JEDNOSTRUKI"], "bez \\n izlaza");
  EXPECT_EQ(v["PRAZNO"], "");
  EXPECT_EQ(v["KLJUC"], "sa=znakom");
  EXPECT_EQ(v["WINDOWS"], "crlf");
  EXPECT_EQ(v.count("1LOSE"), 0u);
  // 13 lines yield 9 keys. The comment, the blank line, the line without '=' and the "1LOSE" line
  // give nothing.
  EXPECT_EQ(v.size(), 9u);
}

TEST(Env, PraviEnvironmentImaPrednost) {
  auto folder = std::filesystem::temp_directory_path() / ("kalmo_env_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto fajl = (folder / "kalmo.env").string();
  std::ofstream(fajl) << "KALMO_TEST_A=iz_fajla\nKALMO_TEST_B=iz_fajla\n";
  setenv("KALMO_TEST_A", "iz_okruzenja", 1);
  unsetenv("KALMO_TEST_B");
  // UcitajEnv returns true once the file is read, and an already set variable keeps its value.
  EXPECT_TRUE(UcitajEnv(fajl));
  EXPECT_EQ(Promenljiva("KALMO_TEST_A"), "iz_okruzenja");
  EXPECT_EQ(Promenljiva("KALMO_TEST_B"), "iz_fajla");
  // A missing file gives false.
  EXPECT_FALSE(UcitajEnv((folder / "nema.env").string()));
  unsetenv("KALMO_TEST_A");
  unsetenv("KALMO_TEST_B");
  std::filesystem::remove_all(folder);
}

TEST(Env, PutanjaKalmoEnvJeUFolderuBaze) {
  // kalmo.env sits in the database's folder. A path with no folder gives the bare name.
  EXPECT_EQ(PutanjaKalmoEnv("kalmo.db"), "kalmo.env");
  EXPECT_EQ(PutanjaKalmoEnv("podaci/kalmo.db"), "podaci/kalmo.env");
  EXPECT_EQ(PutanjaKalmoEnv("/var/lib/kalmo/baza.db"), "/var/lib/kalmo/kalmo.env");
}

}  // namespace
}  // namespace kalmo::config
