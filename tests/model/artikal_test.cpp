/*
 * Tests the Artikal model and SledecaSifra without a database. They cover which types track stock,
 * when stock counts as critical, how a VAT-inclusive price splits into net price and VAT, the
 * field defaults, and how the next code is chosen from existing codes with a given prefix.
 */
#include "model/artikal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalmo::model {
namespace {

TEST(Artikal, SamoProizvodiPrateLager) {
  struct Slucaj {
    std::string tip;
    bool prati;
  };
  for (const auto& s : std::vector<Slucaj>{
           {"proizvod", true}, {"", true}, {"usluga", false}, {"trosak", false}, {"Proizvod", false}}) {
    Artikal a;
    a.Tip = s.tip;
    EXPECT_EQ(a.PratiLager(), s.prati) << s.tip;
  }
}

TEST(Artikal, KriticnaZalihaSamoZaProizvodeNaIliIspodMinimuma) {
  struct Slucaj {
    std::string tip;
    std::int64_t kolicina, min;
    bool kriticna;
  };
  // Stock is critical when the type tracks stock and Kolicina is at or below KolicinMin, so 3 of 3
  // is critical and 4 of 3 is not. Services and costs never are.
  for (const auto& s : std::vector<Slucaj>{{"proizvod", 0, 0, true},
                                           {"proizvod", 3, 3, true},
                                           {"proizvod", 4, 3, false},
                                           {"", 1, 2, true},
                                           {"usluga", 0, 0, false},
                                           {"trosak", 0, 5, false}}) {
    Artikal a;
    a.Tip = s.tip;
    a.Kolicina = s.kolicina;
    a.KolicinMin = s.min;
    EXPECT_EQ(KriticnaZaliha(a), s.kriticna) << s.tip << " " << s.kolicina << "/" << s.min;
  }
}

TEST(Artikal, CenaBezPdvIPdvIznosBezZaokruzivanja) {
  struct Slucaj {
    double cena, stopa, bez_pdv, pdv;
  };
  // Expected values follow price / (1 + rate / 100): 120 at 20 % gives 120 / 1.2 = 100 net and 20
  // VAT.
  for (const auto& s : std::vector<Slucaj>{{120, 20, 100, 20},
                                           {110, 10, 100, 10},
                                           {99.99, 0, 99.99, 0},
                                           {100, 20, 100 / 1.2, 100 - 100 / 1.2},
                                           {0, 20, 0, 0}}) {
    Artikal a;
    a.ProdajnaCena = s.cena;
    a.PdvStopa = s.stopa;
    // Unrounded: 100 at 20 % is 83.333…, not 83.33.
    EXPECT_NEAR(a.CenaBezPdv(), s.bez_pdv, 1e-9) << s.cena << " @ " << s.stopa;
    EXPECT_NEAR(a.PdvIznos(), s.pdv, 1e-9) << s.cena << " @ " << s.stopa;
    // The two parts must add back to the VAT-inclusive price.
    EXPECT_DOUBLE_EQ(a.CenaBezPdv() + a.PdvIznos(), s.cena);
  }
}

TEST(Artikal, PodrazumevaneVrednostiSuOneIzBaze) {
  Artikal a;
  // The defaults mirror the database column defaults.
  EXPECT_EQ(a.Tip, "proizvod");
  EXPECT_EQ(a.JedinicaMere, "kom");
  EXPECT_EQ(a.PdvStopa, 20);
  EXPECT_FALSE(a.Arhiviran);
  EXPECT_FALSE(a.KategorijaID.has_value());
  EXPECT_FALSE(a.Marza.has_value());
}

TEST(SledecaSifra, PraviloBroja) {
  struct Slucaj {
    const char* opis;
    std::string prefiks;
    std::vector<std::string> postojece;
    std::string ocekivano;
  };
  // The next code is the largest number after the last dash plus one, padded to four digits, with
  // gaps left unfilled. Lowercase prefixes are counted. Tails that are not plain digits are
  // skipped, and so are numbers that do not fit a 64-bit integer or have no successor, as
  // 9223372036854775807 does not. Codes already longer than four digits keep their length.
  const std::vector<Slucaj> slucajevi = {
      {"prva", "ART", {}, "ART-0001"},
      {"najveci, ne poslednji", "KOMP", {"KOMP-0012", "KOMP-0003"}, "KOMP-0013"},
      {"praznine se ne popunjavaju", "ART", {"ART-0001", "ART-0005"}, "ART-0006"},
      {"vodece nule i mala slova", "MEM", {"MEM-0001", "mem-0009", "MEM-00A3"}, "MEM-0010"},
      {"posle 9999 pet cifara", "ART", {"ART-9999"}, "ART-10000"},
      {"broj posle poslednje crte", "ART", {"ART-X-0042", "ART-0007"}, "ART-0043"},
      {"rep koji nije broj", "ART", {"ART-", "ART-12a", "ART- 5", "ART-+5", "ART-0x10"}, "ART-0001"},
      {"preveliki broj se ne racuna", "ART", {"ART-99999999999999999999", "ART-0002"}, "ART-0003"},
      {"najveci moguci broj nema sledeceg", "ART", {"ART-9223372036854775807", "ART-0002"}, "ART-0003"},
      {"vise od cetiri cifre ostaje", "ART", {"ART-123456"}, "ART-123457"},
  };
  for (const auto& s : slucajevi) {
    EXPECT_EQ(SledecaSifra(s.prefiks, s.postojece), s.ocekivano) << s.opis;
  }
}

}  // namespace
}  // namespace kalmo::model
