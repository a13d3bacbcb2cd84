/*
 * Tests the logger. Formatiraj turns a time, level, message and typed attributes into a single
 * line, either key=value text or a JSON object, and Podesi points the global log functions at a
 * chosen stream and form. The text cases check which values get quoted and escaped so that no
 * value can split or forge a log line.
 */
#include "log/log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace kalmo::log {
namespace {

TEST(Log, TekstualniZapisJeJedanRedSaAtributima) {
  std::string red = Formatiraj(Oblik::Tekst, "2026-12-16T10:00:00.000+01:00", Nivo::Warn, "migracija: kolona već postoji",
                               {{"migracija", "036_x.sql"}, {"broj", 3}, {"ok", true}, {"udeo", 0.5}});
  EXPECT_EQ(red,
            "time=2026-12-16T10:00:00.000+01:00 level=WARN msg=\"migracija: kolona već postoji\" "
            "migracija=036_x.sql broj=3 ok=true udeo=0.5");
}

TEST(Log, VrednostiKojeBiRazbileRedIduUNavodnicima) {
  struct Slucaj {
    std::string vrednost, ocekivano;
  };
  // Empty values, spaces, newlines, quotes and '=' all force quoting, and newlines and quotes are
  // escaped inside. This is why an injected "\nlevel=ERROR" stays inside one line.
  const Slucaj slucajevi[] = {
      {"", "k=\"\""},
      {"sa razmakom", "k=\"sa razmakom\""},
      {"red1\nlevel=ERROR msg=lazni", "k=\"red1\\nlevel=ERROR msg=lazni\""},
      {"navod\"ni", "k=\"navod\\\"ni\""},
      {"a=b", "k=\"a=b\""},
      {"obicno", "k=obicno"},
  };
  for (const auto& s : slucajevi) {
    std::string red = Formatiraj(Oblik::Tekst, "t", Nivo::Info, "m", {{"k", s.vrednost}});
    EXPECT_EQ(red.find('\n'), std::string::npos) << s.vrednost;
    // The text from just after the space before "k=" to the end of the line is the attribute as
    // written.
    EXPECT_EQ(red.substr(red.find(" k=") + 1), s.ocekivano) << s.vrednost;
  }
}

TEST(Log, JSONZapisJeObjekatSaImenovanimPoljima) {
  std::string red = Formatiraj(Oblik::JSON, "t0", Nivo::Error, "Greška pri otvaranju baze",
                               {{"error", "kalmo: OtvoriDB: x\ny"}, {"port", "8080"}, {"broj", 61}});
  // A newline inside the error value is escaped by JSON, so the record is still one line.
  EXPECT_EQ(red.find('\n'), std::string::npos);
  auto j = nlohmann::json::parse(red);
  EXPECT_EQ(j["time"], "t0");
  EXPECT_EQ(j["level"], "ERROR");
  EXPECT_EQ(j["msg"], "Greška pri otvaranju baze");
  EXPECT_EQ(j["error"], "kalmo: OtvoriDB: x\ny");
  EXPECT_EQ(j["port"], "8080");
  EXPECT_EQ(j["broj"], 61);
}

TEST(Log, PodesenIzlazDobijaZapise) {
  std::ostringstream izlaz;
  Podesi(Oblik::JSON, &izlaz);
  Info("keš šablona kreiran", {{"broj", 49}});
  // Restores the text form and default output before izlaz goes out of scope, so later logging
  // does not write into the destroyed stream.
  Podesi(Oblik::Tekst, nullptr);
  auto j = nlohmann::json::parse(izlaz.str());
  EXPECT_EQ(j["level"], "INFO");
  EXPECT_EQ(j["broj"], 49);
  // Info supplies the current time itself, so the field is only checked for being non-empty.
  EXPECT_FALSE(j["time"].get<std::string>().empty());
}

}  // namespace
}  // namespace kalmo::log
