// The page that the browser test tests/e2e/bekstvo.test.mjs opens in chromium is exactly what the
// engine makes of tests/e2e/bekstvo/sablon.html with podaci.json. Set KALMO_OSVEZI=1 to write it
// again after a deliberate change of the escaping.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tmpl/pomoc.h"

namespace kalmo::tmpl::test {
namespace {

std::string Procitaj(const std::string& putanja) {
  std::ifstream in(putanja, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StranaZaPregledac, IzlazJeOnajKojiBrowserTestProverava) {
  const std::string folder = std::string(KALMO_IZVOR) + "/tests/e2e/bekstvo/";
  std::string izlaz = Renderuj({{"sablon", Procitaj(folder + "sablon.html")}},
                               json::parse(Procitaj(folder + "podaci.json")));
  if (std::getenv("KALMO_OSVEZI") != nullptr) {
    std::ofstream(folder + "izlaz.html", std::ios::binary) << izlaz;
  }
  EXPECT_EQ(izlaz, Procitaj(folder + "izlaz.html"));
}

}  // namespace
}  // namespace kalmo::tmpl::test
