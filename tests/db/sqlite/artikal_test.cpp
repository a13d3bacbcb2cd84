/*
 * Tests ArtikalRepo, the SQLite repository of articles, and the stock journal written by
 * zabeleziMagacinPromenu and read by MagacinskePromeneRepo. Each test gets a fresh database with
 * the schema from test::BazaSaSemom. Its baza_, Upisi and Broj let the tests write and count rows
 * with plain SQL, set columns the repository never writes, and break the schema on purpose. Errors
 * are Greska with the prefix "kalmo: ArtikalRepo.<method>: ", while callers catch ErrNemaRedova
 * and ErrArtikalUUpotrebi by type. The last test runs writers and readers on one article at once,
 * then replays the journal against the stored quantity.
 */
#include "db/sqlite/artikal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/greske.h"
#include "db/sqlite/magacin.h"
#include "db/sqlite/sema.h"

namespace kalmo::sqlite {
namespace {

using model::Artikal;
using model::ArtikalFilter;

// The message starts with the prefix and the error is a kalmo::Greska.
#define EXPECT_GRESKA_SA_PREFIKSOM(izraz, prefiks)                                       \
  try {                                                                                  \
    izraz;                                                                               \
    ADD_FAILURE() << #izraz " nije bacio grešku";                                        \
  } catch (const Greska& g) {                                                            \
    EXPECT_EQ(std::string(g.what()).rfind(prefiks, 0), 0u) << g.what();                  \
  }

// Only Greska is caught, so an exception of another type escapes and fails the test. rfind(prefix,
// 0) == 0 checks that the message starts with the prefix.
class ArtikalRepoTest : public test::BazaSaSemom {
 protected:
  void SetUp() override {
    BazaSaSemom::SetUp();
    repo_ = std::make_unique<ArtikalRepo>(baza_);
    promene_ = std::make_unique<MagacinskePromeneRepo>(baza_);
  }

  // Creates an article from a name, type, quantity and minimum, and returns its new id.
  std::int64_t Novi(const std::string& naziv, std::string tip = "proizvod", std::int64_t kolicina = 0,
                    std::int64_t min = 0) {
    Artikal a;
    a.Naziv = naziv;
    a.Tip = std::move(tip);
    a.Kolicina = kolicina;
    a.KolicinMin = min;
    return repo_->Kreiraj(a);
  }
  // nullptr stores NULL, for a category without a code or margin.
  std::int64_t Kategorija(const std::string& naziv, Upit::Vrednost kod = nullptr, Upit::Vrednost marza = nullptr) {
    return Upisi("INSERT INTO kategorije (naziv, kod, marza) VALUES (?, ?, ?)", {naziv, kod, marza});
  }
  std::int64_t Dobavljac(const std::string& naziv) {
    return Upisi("INSERT INTO dobavljaci (naziv) VALUES (?)", {naziv});
  }
  // Names in the order Lista returns them.
  std::vector<std::string> Nazivi(const ArtikalFilter& f) {
    std::vector<std::string> n;
    for (const auto& a : repo_->Lista(f)) n.push_back(a.Naziv);
    return n;
  }

  std::unique_ptr<ArtikalRepo> repo_;
  std::unique_ptr<MagacinskePromeneRepo> promene_;
};

TEST_F(ArtikalRepoTest, KreirajIDohvatiCuvajuSvaPolja) {
  auto kat = Kategorija("Memorija", "MEM", 15.0);
  Artikal a;
  a.KategorijaID = kat;
  a.Sifra = "MEM-0001";
  a.Barkod = "8600123456789";
  a.Naziv = "RAM DDR4 16GB";
  a.Opis = "";
  a.Tip = "proizvod";
  a.JedinicaMere = "kom";
  a.Kolicina = 7;
  a.KolicinMin = 2;
  a.Lokacija = "Polica A1";
  a.NabavnaCena = 4200.5;
  a.ProdajnaCena = 6500;
  a.PdvStopa = 10;  // never written: the column default applies
  a.Marza = 25.5;
  a.Napomena = "napomena";
  a.Arhiviran = true;  // never written either
  auto pre = model::Vreme::Sada();
  auto id = repo_->Kreiraj(a);

  auto b = repo_->DohvatiID(id);
  EXPECT_EQ(b.ID, id);
  EXPECT_EQ(b.KategorijaID, kat);
  EXPECT_EQ(b.Sifra, "MEM-0001");
  EXPECT_EQ(b.Barkod, "8600123456789");
  EXPECT_EQ(b.Naziv, "RAM DDR4 16GB");
  EXPECT_EQ(b.Tip, "proizvod");
  EXPECT_EQ(b.JedinicaMere, "kom");
  EXPECT_EQ(b.Kolicina, 7);
  EXPECT_EQ(b.KolicinMin, 2);
  EXPECT_EQ(b.Lokacija, "Polica A1");
  EXPECT_DOUBLE_EQ(b.NabavnaCena, 4200.5);
  EXPECT_DOUBLE_EQ(b.ProdajnaCena, 6500);
  // The column default 20 applies, not the 10 set above.
  EXPECT_DOUBLE_EQ(b.PdvStopa, 20);
  EXPECT_EQ(b.Marza, 25.5);
  EXPECT_EQ(b.Napomena, "napomena");
  EXPECT_FALSE(b.Arhiviran);
  // The database dates the row to the second.
  EXPECT_GE(b.DatumUnosa.utc, std::chrono::floor<std::chrono::seconds>(pre.utc));
  EXPECT_LE(b.DatumUnosa.utc, model::Vreme::Sada().utc);
  // Empty optional texts are written as given, not as NULL.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM artikli WHERE id = ? AND opis = ''", {id}), 1);
}

// Empty codes and barcodes are stored as NULL, so two articles without them do not clash on
// uniqueness. They read back as empty strings, and NULL category and margin read back as empty
// optionals.
TEST_F(ArtikalRepoTest, PraznaSifraIBarkodSuNullPaIhMozeBitiVise) {
  Artikal a;
  a.Naziv = "Bez šifre";
  auto prvi = repo_->Kreiraj(a);
  auto drugi = repo_->Kreiraj(a);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM artikli WHERE sifra IS NULL AND barkod IS NULL AND kategorija_id IS NULL "
                 "AND marza IS NULL"),
            2);
  auto b = repo_->DohvatiID(drugi);
  EXPECT_EQ(b.Sifra, "");
  EXPECT_EQ(b.Barkod, "");
  EXPECT_FALSE(b.KategorijaID);
  EXPECT_FALSE(b.Marza);

  // An edit that clears a code stores NULL again.
  a.ID = prvi;
  a.Sifra = "X-1";
  // The first article takes a code, then clears it.
  repo_->Izmeni(a);
  a.Sifra = "";
  repo_->Izmeni(a);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM artikli WHERE sifra IS NULL"), 2);
}

TEST_F(ArtikalRepoTest, DuplikatSifreIliBarkodaNijeDozvoljen) {
  Artikal a;
  a.Naziv = "Prvi";
  a.Sifra = "ART-0001";
  a.Barkod = "111";
  repo_->Kreiraj(a);

  Artikal s = a;
  s.Barkod = "222";
  // A duplicate code and a duplicate barcode are each refused on create.
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->Kreiraj(s), "kalmo: ArtikalRepo.Kreiraj: ");
  Artikal b = a;
  b.Sifra = "ART-0002";
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->Kreiraj(b), "kalmo: ArtikalRepo.Kreiraj: ");

  Artikal drugi;
  drugi.Naziv = "Drugi";
  drugi.ID = repo_->Kreiraj(drugi);
  drugi.Sifra = "ART-0001";
  // An edit to a taken code is refused, and the row keeps its old, empty code.
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->Izmeni(drugi), "kalmo: ArtikalRepo.Izmeni: ");
  EXPECT_EQ(repo_->DohvatiID(drugi.ID).Sifra, "");
}

TEST_F(ArtikalRepoTest, DohvatiIDNepostojecegJeUmotanaGreskaNemaRedova) {
  try {
    repo_->DohvatiID(404);
    FAIL();
  } catch (const db::ErrNemaRedova& e) {
    // The error type stays ErrNemaRedova, and the message gains the method prefix.
    EXPECT_STREQ(e.what(), "kalmo: ArtikalRepo.DohvatiID: nema redova u rezultatu");
  }
}

TEST_F(ArtikalRepoTest, IzmeniMenjaSamoUpisivaPolja) {
  auto stara = Kategorija("Stara");
  Artikal a;
  a.Naziv = "Miš";
  a.KategorijaID = stara;
  a.Marza = 10;
  a.Sifra = "MIS-1";
  a.ID = repo_->Kreiraj(a);
  // What the program never writes: a VAT rate, the archive flag, the entry date.
  Upisi("UPDATE artikli SET pdv_stopa = 10, arhiviran = 1, datum_unosa = '2020-01-02 03:04:05' WHERE id = ?", {a.ID});

  a.Naziv = "Miš bežični";
  a.KategorijaID.reset();
  a.Marza.reset();
  a.Tip = "usluga";
  a.JedinicaMere = "sat";
  a.Kolicina = 9;
  a.KolicinMin = 1;
  a.Opis = "opis";
  a.Lokacija = "B2";
  a.NabavnaCena = 1;
  a.ProdajnaCena = 2;
  a.Napomena = "n";
  a.PdvStopa = 0;
  a.Arhiviran = false;
  // The category and margin go back to NULL, because Izmeni writes empty optionals too.
  repo_->Izmeni(a);

  auto b = repo_->DohvatiID(a.ID);
  EXPECT_EQ(b.Naziv, "Miš bežični");
  EXPECT_FALSE(b.KategorijaID);
  EXPECT_FALSE(b.Marza);
  EXPECT_EQ(b.Tip, "usluga");
  EXPECT_EQ(b.JedinicaMere, "sat");
  EXPECT_EQ(b.Kolicina, 9);
  EXPECT_EQ(b.KolicinMin, 1);
  EXPECT_EQ(b.Opis, "opis");
  EXPECT_EQ(b.Lokacija, "B2");
  EXPECT_DOUBLE_EQ(b.NabavnaCena, 1);
  EXPECT_DOUBLE_EQ(b.ProdajnaCena, 2);
  EXPECT_EQ(b.Napomena, "n");
  EXPECT_DOUBLE_EQ(b.PdvStopa, 10);
  EXPECT_TRUE(b.Arhiviran);
  EXPECT_EQ(b.DatumUnosa, model::Vreme::UTC(std::chrono::sys_days(std::chrono::year{2020} / 1 / 2) +
                                            std::chrono::hours(3) + std::chrono::minutes(4) +
                                            std::chrono::seconds(5)));
  // The article form's quantity writes no journal row.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM magacinske_promene"), 0);
}

TEST_F(ArtikalRepoTest, NepostojeciIDNijeGreskaZaJednostavneIzmene) {
  Artikal a;
  a.ID = 999;
  a.Naziv = "Nema ga";
  // Every operation on a missing id returns without error, and none of them creates a row.
  repo_->Izmeni(a);
  repo_->AzurirajCene(999, 1, 2);
  repo_->PremestiKategoriju(999, std::nullopt);
  repo_->Arhiviraj(999);
  repo_->Vrati(999);
  repo_->Obrisi(999);
  repo_->OdveziDobavljaca(999, 1);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM artikli"), 0);
}

TEST_F(ArtikalRepoTest, CeneKategorijaIArhiva) {
  auto id = Novi("Tastatura");
  auto kat = Kategorija("Periferija");

  repo_->AzurirajCene(id, 1000.25, 1500.75);
  repo_->PremestiKategoriju(id, kat);
  auto a = repo_->DohvatiID(id);
  EXPECT_DOUBLE_EQ(a.NabavnaCena, 1000.25);
  EXPECT_DOUBLE_EQ(a.ProdajnaCena, 1500.75);
  EXPECT_EQ(a.KategorijaID, kat);
  repo_->PremestiKategoriju(id, std::nullopt);
  EXPECT_FALSE(repo_->DohvatiID(id).KategorijaID);

  // Two rounds check that archiving and restoring can repeat. The default filter hides archived
  // articles, and Arhivirani=true lists only archived ones.
  for (int i = 0; i < 2; ++i) {
    repo_->Arhiviraj(id);
    EXPECT_TRUE(repo_->DohvatiID(id).Arhiviran);
    EXPECT_TRUE(Nazivi({}).empty());
    EXPECT_EQ(Nazivi({.Arhivirani = true}), std::vector<std::string>{"Tastatura"});
    repo_->Vrati(id);
    EXPECT_FALSE(repo_->DohvatiID(id).Arhiviran);
    EXPECT_EQ(Nazivi({}), std::vector<std::string>{"Tastatura"});
  }
}

// --- The code rule --------------------------------------------------------------------------

TEST_F(ArtikalRepoTest, SledecaSifra) {
  EXPECT_EQ(repo_->SledecaSifra(std::nullopt), "ART-0001");

  auto mem = Kategorija("Memorija", "MEM");
  auto prazan_kod = Kategorija("Razno", "");
  auto bez_koda = Kategorija("Ostalo");
  auto komp = Kategorija("Komponente", "KOMP");
  // "mem-0009" counts for MEM. "MEM-00A3" is not a number. "MEMO-0050" has another prefix.
  // "ART-X-0042" counts for ART.
  for (const char* s : {"MEM-0001", "mem-0009", "MEM-00A3", "MEMO-0050", "ART-0007", "ART-X-0042"}) {
    Artikal a;
    a.Naziv = s;
    a.Sifra = s;
    repo_->Kreiraj(a);
  }
  // Archived articles keep their codes taken.
  Artikal arh;
  arh.Naziv = "arhiviran";
  arh.Sifra = "KOMP-0012";
  repo_->Arhiviraj(repo_->Kreiraj(arh));

  struct Slucaj {
    const char* opis;
    std::optional<std::int64_t> kategorija;
    std::string ocekivano;
  };
  for (const auto& s : std::vector<Slucaj>{
           {"kod kategorije, mala slova se racunaju, MEMO ne", mem, "MEM-0010"},
           {"bez kategorije", std::nullopt, "ART-0043"},
           {"prazan kod", prazan_kod, "ART-0043"},
           {"kod NULL", bez_koda, "ART-0043"},
           {"nepostojeca kategorija", 987654, "ART-0043"},
           {"arhivirani se racunaju", komp, "KOMP-0013"},
       }) {
    EXPECT_EQ(repo_->SledecaSifra(s.kategorija), s.ocekivano) << s.opis;
  }

  Artikal a;
  a.Naziv = "devet";
  a.Sifra = "ART-9999";
  auto id = repo_->Kreiraj(a);
  // The width grows past four digits: 9999 + 1 gives ART-10000.
  EXPECT_EQ(repo_->SledecaSifra(std::nullopt), "ART-10000");
  // The number of a deleted highest code is handed out again.
  repo_->Obrisi(id);
  // The highest number is read from the rows present, so after the delete it is 42 again.
  EXPECT_EQ(repo_->SledecaSifra(std::nullopt), "ART-0043");
}

TEST_F(ArtikalRepoTest, SledecaSifraKodaKojiSeNeMozeProcitatiJeGreska) {
  // Once the code column is gone, the query fails.
  baza_->Pozajmi()->exec("ALTER TABLE artikli RENAME COLUMN sifra TO sifra_stara");
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->SledecaSifra(std::nullopt), "kalmo: ArtikalRepo.SledecaSifra: ");
}

// --- The list -------------------------------------------------------------------------------

class ListaArtikalaTest : public ArtikalRepoTest {
 protected:
  // The base has seven articles: two in categories, one plain product, a service, a cost, a
  // product with an empty type, and an archived one.
  void SetUp() override {
    ArtikalRepoTest::SetUp();
    memorija_ = Kategorija("Memorija", "MEM", 12.5);
    diskovi_ = Kategorija("Diskovi", "DISK");

    Artikal ram;
    ram.Naziv = "RAM DDR4";
    ram.Sifra = "MEM-0001";
    ram.Lokacija = "A1";
    ram.KategorijaID = memorija_;
    ram.Kolicina = 5;
    ram.KolicinMin = 2;
    repo_->Kreiraj(ram);

    Artikal ssd;
    ssd.Naziv = "SSD 1TB";
    ssd.Barkod = "8600999";
    ssd.KategorijaID = diskovi_;
    ssd.Kolicina = 2;
    ssd.KolicinMin = 2;
    repo_->Kreiraj(ssd);

    Novi("kabl", "proizvod", 0, 0);
    Novi("Čišćenje", "usluga", 0, 0);
    Novi("Trošak dostave", "trosak", 0, 0);
    // Rows from before types existed count as products.
    Upisi("UPDATE artikli SET tip = '' WHERE id = ?", {Novi("Stari proizvod", "proizvod", 1, 3)});
    repo_->Arhiviraj(Novi("Stari miš", "proizvod", 0, 0));
  }
  std::int64_t memorija_ = 0, diskovi_ = 0;
};

TEST_F(ListaArtikalaTest, FilteriIBrojSeSlazu) {
  struct Slucaj {
    const char* opis;
    ArtikalFilter filter;
    std::vector<std::string> nazivi;
  };
  const std::vector<Slucaj> slucajevi = {
      // Binary order: capitals, then small letters, then letters with diacritics.
      {"aktivni", {}, {"RAM DDR4", "SSD 1TB", "Stari proizvod", "Trošak dostave", "kabl", "Čišćenje"}},
      {"arhivirani", {.Arhivirani = true}, {"Stari miš"}},
      {"kriticni: bez usluga i troskova, 0/0 je kriticno", {.SamoKriticni = true}, {"SSD 1TB", "Stari proizvod", "kabl"}},
      {"kategorija", {.KategorijaID = diskovi_}, {"SSD 1TB"}},
      {"kategorija i kriticni", {.KategorijaID = memorija_, .SamoKriticni = true}, {}},
      {"pretraga malim slovima", {.Pretraga = "ram"}, {"RAM DDR4"}},
      {"pretraga po sifri", {.Pretraga = "mem-0"}, {"RAM DDR4"}},
      {"pretraga po barkodu", {.Pretraga = "8600"}, {"SSD 1TB"}},
      {"pretraga po lokaciji", {.Pretraga = "A1"}, {"RAM DDR4"}},
      {"pretraga po nazivu kategorije", {.Pretraga = "disk"}, {"SSD 1TB"}},
      {"š nalazi samo malo slovo", {.Pretraga = "š"}, {"Trošak dostave", "Čišćenje"}},
      {"Š ne nalazi malo", {.Pretraga = "Š"}, {}},
      {"pretraga i arhiva", {.Pretraga = "miš", .Arhivirani = true}, {"Stari miš"}},
      {"pretraga se ne menja", {.Pretraga = " ram"}, {}},
      {"_ je dzoker", {.Pretraga = "R_M"}, {"RAM DDR4"}},
  };
  for (const auto& s : slucajevi) {
    EXPECT_EQ(Nazivi(s.filter), s.nazivi) << s.opis;
    // The count must agree with the list for every filter.
    EXPECT_EQ(repo_->PrebrojiPoFilteru(s.filter), static_cast<std::int64_t>(s.nazivi.size())) << s.opis;
  }
}

TEST_F(ListaArtikalaTest, RedoviNoseKategorijuIKriticnost) {
  auto lista = repo_->Lista({});
  auto nadji = [&](const std::string& naziv) {
    return *std::find_if(lista.begin(), lista.end(), [&](const auto& a) { return a.Naziv == naziv; });
  };
  auto ram = nadji("RAM DDR4");
  EXPECT_EQ(ram.KategorijaNaziv, "Memorija");
  // The margin comes from the category. A NULL margin is empty, as for "Diskovi".
  EXPECT_EQ(ram.KategorijaMarza, 12.5);
  EXPECT_EQ(ram.Sifra, "MEM-0001");
  EXPECT_FALSE(ram.KriticnaZaliha);
  auto ssd = nadji("SSD 1TB");
  EXPECT_EQ(ssd.KategorijaNaziv, "Diskovi");
  EXPECT_FALSE(ssd.KategorijaMarza);
  EXPECT_TRUE(ssd.KriticnaZaliha);
  auto kabl = nadji("kabl");
  EXPECT_EQ(kabl.KategorijaNaziv, "");
  EXPECT_FALSE(kabl.KategorijaID);
  EXPECT_TRUE(kabl.KriticnaZaliha);
  EXPECT_TRUE(nadji("Stari proizvod").KriticnaZaliha);
  EXPECT_FALSE(nadji("Čišćenje").KriticnaZaliha);
  EXPECT_FALSE(nadji("Trošak dostave").KriticnaZaliha);
  EXPECT_DOUBLE_EQ(ram.PdvStopa, 20);
}

TEST_F(ArtikalRepoTest, StraniceIBroj) {
  for (int i = 0; i < 120; ++i) {
    char naziv[32];
    // Three-digit numbers keep binary order equal to numeric order.
    std::snprintf(naziv, sizeof naziv, "Artikal %03d", i);
    Novi(naziv);
  }
  auto prvi = [&](const ArtikalFilter& f) {
    auto l = repo_->Lista(f);
    return std::pair(l.size(), l.empty() ? std::string() : l.front().Naziv);
  };
  using P = std::pair<std::size_t, std::string>;
  EXPECT_EQ(prvi({.Limit = 50}), P(50, "Artikal 000"));
  EXPECT_EQ(prvi({.Limit = 50, .Offset = 50}), P(50, "Artikal 050"));
  EXPECT_EQ(prvi({.Limit = 50, .Offset = 100}), P(20, "Artikal 100"));
  EXPECT_EQ(prvi({.Limit = 50, .Offset = 150}), P(0, ""));
  // A limit of zero or less means no limit, and the offset is then ignored. A negative offset
  // counts as 0.
  EXPECT_EQ(prvi({.Limit = 0, .Offset = 100}), P(120, "Artikal 000"));  // no limit: the offset is ignored
  EXPECT_EQ(prvi({.Limit = -1}), P(120, "Artikal 000"));
  EXPECT_EQ(prvi({.Limit = 50, .Offset = -5}), P(50, "Artikal 000"));
  // "Artikal 11" matches 110–119. With offset 5, the page starts at 115.
  EXPECT_EQ(prvi({.Pretraga = "Artikal 11", .Limit = 5, .Offset = 5}), P(5, "Artikal 115"));

  // The count ignores Limit and Offset.
  EXPECT_EQ(repo_->PrebrojiPoFilteru({.Limit = 50, .Offset = 100}), 120);
  EXPECT_EQ(repo_->PrebrojiPoFilteru({.Pretraga = "Artikal 11", .Limit = 5}), 10);
}

TEST_F(ArtikalRepoTest, NecitljivRedPrekidaListuGreskomSkeniranja) {
  Novi("dobar");
  // A row whose date cannot be read fails as a scan error.
  Upisi("UPDATE artikli SET datum_unosa = 'nije datum' WHERE id = ?", {Novi("los")});
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->Lista({}), "kalmo: ArtikalRepo.Lista: scan: ");
  // A failure of the query itself is not a scan error.
  baza_->Pozajmi()->exec("DROP TABLE kategorije");
  try {
    repo_->Lista({});
    FAIL();
  } catch (const Greska& g) {
    std::string poruka = g.what();
    EXPECT_EQ(poruka.rfind("kalmo: ArtikalRepo.Lista: ", 0), 0u) << poruka;
    EXPECT_EQ(poruka.find("scan"), std::string::npos) << poruka;
  }
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->PrebrojiPoFilteru({}), "kalmo: ArtikalRepo.PrebrojiPoFilteru: ");
}

// --- Deletion -------------------------------------------------------------------------------

TEST_F(ArtikalRepoTest, BrisanjeOdbijaSvakaVrstaUpotrebe) {
  struct Slucaj {
    const char* opis;
    std::function<void(std::int64_t)> upotrebi;
  };
  // The four uses are: a sale line, a purchase line, a service part, and a journal row written by
  // a correction.
  const std::vector<Slucaj> slucajevi = {
      {"stavka prodaje",
       [&](std::int64_t id) {
         auto nalog = Upisi("INSERT INTO prodajni_nalozi (broj_naloga) VALUES (?)", {"PR-" + std::to_string(id)});
         Upisi("INSERT INTO stavke_prodaje (nalog_id, artikal_id, cena_po_komadu, ukupno) VALUES (?, ?, 1, 1)",
               {nalog, id});
       }},
      {"stavka nabavke",
       [&](std::int64_t id) {
         auto nabavka = Upisi("INSERT INTO nabavke (napomena) VALUES ('')");
         Upisi("INSERT INTO stavke_nabavke (nabavka_id, artikal_id, cena_po_komadu, ukupno) VALUES (?, ?, 1, 1)",
               {nabavka, id});
       }},
      {"servisni deo",
       [&](std::int64_t id) {
         auto nalog = Upisi("INSERT INTO servisni_nalozi (broj_naloga, uredjaj, opis_kvara) VALUES (?, 'Laptop', 'ne pali')",
                            {"SN-" + std::to_string(id)});
         Upisi("INSERT INTO servisni_delovi (nalog_id, artikal_id, cena_komada) VALUES (?, ?, 1)", {nalog, id});
       }},
      {"red magacinske kartice", [&](std::int64_t id) { repo_->KorigujKolicinu(id, 3, std::nullopt, ""); }},
  };
  for (const auto& s : slucajevi) {
    auto id = Novi(std::string("u upotrebi: ") + s.opis);
    s.upotrebi(id);
    try {
      repo_->Obrisi(id);
      ADD_FAILURE() << s.opis << ": obrisan";
    } catch (const db::ErrArtikalUUpotrebi& e) {
      // Unwrapped, so that the pages can tell it from a failure.
      EXPECT_STREQ(e.what(), "kalmo: artikal je u upotrebi") << s.opis;
    }
    // The refused delete leaves the article in place.
    EXPECT_EQ(repo_->DohvatiID(id).ID, id) << s.opis;
  }
}

TEST_F(ArtikalRepoTest, BrisanjeNosiVezeCeneIKonfiguracije) {
  auto id = Novi("Samo veze");
  auto drugi = Novi("Komponenta");
  auto dob = Dobavljac("Dobavljač");
  repo_->PoveziDobavljaca(id, dob);
  Upisi("INSERT INTO nivelacije (artikal_id, stara_cena, nova_cena, datum) VALUES (?, 1, 2, '2024-01-01')", {id});
  Upisi("INSERT INTO konfiguracije (artikal_id, komponenta_id) VALUES (?, ?)", {drugi, id});

  // Supplier links, price changes and configurations that use the article as a component go with
  // it, but the supplier remains.
  repo_->Obrisi(id);
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->DohvatiID(id), "kalmo: ArtikalRepo.DohvatiID: ");
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM artikal_dobavljac"), 0);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM nivelacije"), 0);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM konfiguracije"), 0);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM dobavljaci"), 1);
}

TEST_F(ArtikalRepoTest, DrugaGreskaBrisanjaJeUmotana) {
  auto id = Novi("x");
  baza_->Pozajmi()->exec("ALTER TABLE artikli RENAME TO artikli_stari");
  try {
    repo_->Obrisi(id);
    FAIL();
  } catch (const db::ErrArtikalUUpotrebi&) {
    FAIL() << "nije strani ključ";
  } catch (const Greska& g) {
    // The error is wrapped with the method prefix and the database's message, and it is not taken
    // for "in use".
    EXPECT_STREQ(g.what(), "kalmo: ArtikalRepo.Obrisi: no such table: artikli");
  }
}

// --- Supplier links -------------------------------------------------------------------------

TEST_F(ArtikalRepoTest, VezeSaDobavljacima) {
  auto a = Novi("A");
  auto b = Novi("B");
  Novi("Bez dobavljača");
  auto d1 = Dobavljac("D1"), d2 = Dobavljac("D2"), d3 = Dobavljac("D3");
  using V = std::vector<std::int64_t>;

  // Duplicates collapse, and the ids read back in ascending order.
  repo_->PostaviDobavljaceArtikla(a, {d3, d1, d3});
  EXPECT_EQ(repo_->DobavljaciArtikla(a), (V{d1, d3}));
  // A second call replaces the set instead of adding to it.
  repo_->PostaviDobavljaceArtikla(a, {d2, d3});
  EXPECT_EQ(repo_->DobavljaciArtikla(a), (V{d2, d3}));

  repo_->PoveziDobavljaca(b, d1);
  // Linking twice is harmless, and so is unlinking a supplier that was never linked.
  repo_->PoveziDobavljaca(b, d1);
  repo_->PoveziDobavljaca(b, d2);
  repo_->OdveziDobavljaca(b, d2);
  repo_->OdveziDobavljaca(b, d3);
  EXPECT_EQ(repo_->DobavljaciArtikla(b), V{d1});

  auto sve = repo_->SveDobavljaceArtikala();
  // Only articles with at least one supplier appear in the map.
  EXPECT_EQ(sve, (std::map<std::int64_t, V>{{a, {d2, d3}}, {b, {d1}}}));

  repo_->PostaviDobavljaceArtikla(a, {});
  EXPECT_TRUE(repo_->DobavljaciArtikla(a).empty());
  EXPECT_EQ(repo_->SveDobavljaceArtikala().count(a), 0u);
}

TEST_F(ArtikalRepoTest, NeuspelaZamenaVezaOstavljaStare) {
  auto a = Novi("A");
  auto d1 = Dobavljac("D1"), d2 = Dobavljac("D2");
  repo_->PostaviDobavljaceArtikla(a, {d1, d2});
  // A supplier that does not exist fails on its foreign key after the delete has run.
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->PostaviDobavljaceArtikla(a, {d2, 999}),
                             "kalmo: ArtikalRepo.PostaviDobavljaceArtikla: insert: ");
  // The delete and the inserts run together, so the failed insert restores the old links.
  EXPECT_EQ(repo_->DobavljaciArtikla(a), (std::vector<std::int64_t>{d1, d2}));
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->PoveziDobavljaca(a, 999), "kalmo: ArtikalRepo.PoveziDobavljaca: ");
}

// --- Stock correction and the journal -------------------------------------------------------

TEST_F(ArtikalRepoTest, KorekcijaPiseJedanRedKartice) {
  auto korisnik = Upisi("INSERT INTO korisnici (korisnicko_ime, lozinka_hash) VALUES ('pera', 'x')");
  auto id = Novi("Miš", "proizvod", 7);
  // The argument is the new quantity, not a difference: 7 becomes 5 and the journal records -2.
  repo_->KorigujKolicinu(id, 5, korisnik, "popis");
  repo_->KorigujKolicinu(id, 5, std::nullopt, "");  // unchanged: still one row, change 0

  EXPECT_EQ(repo_->DohvatiID(id).Kolicina, 5);
  auto redovi = promene_->Lista(id, 0);
  ASSERT_EQ(redovi.size(), 2u);
  const auto& r = redovi[1];  // newest first
  EXPECT_EQ(r.ArtikalID, id);
  EXPECT_EQ(r.ArtikalNaziv, "Miš");
  EXPECT_EQ(r.TipPromene, "korekcija");
  EXPECT_EQ(r.PromenaKolicine, -2);
  EXPECT_EQ(r.StanjePre, 7);
  EXPECT_EQ(r.StanjePosle, 5);
  // A correction has no reference, so ReferentniID reads 0.
  EXPECT_EQ(r.ReferentniID, 0);
  EXPECT_EQ(r.KorisnikID, korisnik);
  EXPECT_EQ(r.Napomena, "popis");
  EXPECT_GT(r.ID, 0);
  EXPECT_GT(r.Datum.utc.time_since_epoch().count(), 0);

  const auto& nula = redovi[0];
  EXPECT_EQ(nula.PromenaKolicine, 0);
  EXPECT_EQ(nula.StanjePre, 5);
  EXPECT_FALSE(nula.KorisnikID);
  EXPECT_EQ(nula.Napomena, "");
  // An empty note and an absent user are stored as NULL.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM magacinske_promene WHERE napomena IS NULL AND korisnik_id IS NULL"), 1);
}

TEST_F(ArtikalRepoTest, KorekcijaNepostojecegArtikla) {
  try {
    repo_->KorigujKolicinu(404, 1, std::nullopt, "");
    FAIL();
  } catch (const db::ErrNemaRedova& e) {
    // The message names the failing step, "dohvati", and nothing is written.
    EXPECT_STREQ(e.what(), "kalmo: ArtikalRepo.KorigujKolicinu: dohvati: nema redova u rezultatu");
  }
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM magacinske_promene"), 0);
}

TEST_F(ArtikalRepoTest, NeuspeoRedKarticePonistavaKorekciju) {
  auto id = Novi("Kabl", "proizvod", 4);
  // A user that does not exist breaks the journal row's foreign key, after the update ran.
  EXPECT_GRESKA_SA_PREFIKSOM(repo_->KorigujKolicinu(id, 9, 12345, ""),
                             "kalmo: ArtikalRepo.KorigujKolicinu: kalmo: zabeleziMagacinPromenu: ");
  // The quantity update was undone together with the failed journal row.
  EXPECT_EQ(repo_->DohvatiID(id).Kolicina, 4);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM magacinske_promene"), 0);
}

TEST_F(ArtikalRepoTest, RedKarticeJeDeoTransakcijePozivaoca) {
  auto id = Novi("Disk", "proizvod", 3);
  model::MagacinskaPromena p{.ArtikalID = id,
                             .TipPromene = "izlaz_prodaja",
                             .PromenaKolicine = -1,
                             .StanjePre = 3,
                             .StanjePosle = 2,
                             .ReferentniID = 77};
  {
    Transakcija tx(*baza_);
    // The row is written inside the caller's transaction.
    zabeleziMagacinPromenu(tx, p);
    // Dropped without Potvrdi: the row goes with it.
  }
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM magacinske_promene"), 0);
  {
    Transakcija tx(*baza_);
    zabeleziMagacinPromenu(tx, p);
    tx.Potvrdi();
  }
  auto r = promene_->Lista(std::nullopt, 0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].TipPromene, "izlaz_prodaja");
  EXPECT_EQ(r[0].ReferentniID, 77);

  // This transaction is never confirmed, so it is dropped at the end of the test.
  Transakcija tx(*baza_);
  p.TipPromene = "kradja";  // not one of the five kinds
  EXPECT_GRESKA_SA_PREFIKSOM(zabeleziMagacinPromenu(tx, p), "kalmo: zabeleziMagacinPromenu: ");
}

TEST_F(ArtikalRepoTest, KarticaNajnovijePrvoNajvise100) {
  auto a = Novi("A");
  auto b = Novi("B");
  {
    Transakcija tx(*baza_);
    for (std::int64_t i = 0; i < 130; ++i) {
      zabeleziMagacinPromenu(tx, {.ArtikalID = a, .TipPromene = "ulaz_nabavka", .PromenaKolicine = 1,
                                  .StanjePre = i, .StanjePosle = i + 1, .ReferentniID = i});
    }
    zabeleziMagacinPromenu(tx, {.ArtikalID = b, .TipPromene = "povracaj", .PromenaKolicine = 2, .StanjePre = 0,
                                .StanjePosle = 2, .Napomena = "uklonjen servisni deo"});
    tx.Potvrdi();
  }
  // All in the same second: newer rows first all the same.
  auto za_a = promene_->Lista(a, 0);
  ASSERT_EQ(za_a.size(), 100u);
  EXPECT_EQ(za_a.front().StanjePosle, 130);
  EXPECT_EQ(za_a.back().StanjePosle, 31);
  // Older rows first when they are older by the clock, whatever their ids.
  Upisi("UPDATE magacinske_promene SET datum = '2001-01-01 00:00:00' WHERE stanje_posle = 130");
  // Backdating 130 makes 129 the newest row.
  EXPECT_EQ(promene_->Lista(a, 1).front().StanjePosle, 129);

  // A negative limit also caps the result at 100. B's row was written last, so it comes first.
  auto sve = promene_->Lista(std::nullopt, -3);
  EXPECT_EQ(sve.size(), 100u);
  EXPECT_EQ(sve.front().ArtikalNaziv, "B");
  EXPECT_EQ(sve.front().Napomena, "uklonjen servisni deo");
  EXPECT_EQ(promene_->Lista(b, 5).size(), 1u);
  EXPECT_EQ(promene_->Lista(a, 5).size(), 5u);
  // An unknown article gives an empty list.
  EXPECT_TRUE(promene_->Lista(999, 0).empty());
}

// Several threads correct and read one article at once. Every correction reads the quantity
// and writes it with its journal row in one transaction, so the rows chain (each "before" is
// the previous "after") and add up to the stock, also when some corrections fail half-way.
TEST_F(ArtikalRepoTest, IstovremeneKorekcijeOstajuUSkladuSaKarticom) {
  constexpr std::int64_t kPocetno = 50;
  auto id = Novi("Tražen artikal", "proizvod", kPocetno);
  constexpr int kPisaca = 6, kCitalaca = 2, kPuta = 40;
  std::atomic<int> uspesnih{0}, neocekivanih{0}, procitanih{0};
  std::atomic<bool> kraj{false};
  std::vector<std::thread> niti;
  for (int n = 0; n < kPisaca; ++n) {
    niti.emplace_back([&, n] {
      // A per-thread seed gives each thread a repeatable series of targets from 0 to 99.
      std::mt19937 gen(static_cast<unsigned>(n));
      for (int k = 0; k < kPuta; ++k) {
        bool lose = k % 7 == 3;  // a missing user: the journal row fails and all rolls back
        try {
          repo_->KorigujKolicinu(id, static_cast<std::int64_t>(gen() % 100),
                                 lose ? std::optional<std::int64_t>(999999) : std::nullopt, "nit " + std::to_string(n));
          // A bad call that did not throw is counted as unexpected.
          if (lose) ++neocekivanih; else ++uspesnih;
        } catch (const std::exception&) {
          if (!lose) ++neocekivanih;
        }
      }
    });
  }
  for (int n = 0; n < kCitalaca; ++n) {
    niti.emplace_back([&] {
      while (!kraj) {
        try {
          auto a = repo_->DohvatiID(id);
          auto l = repo_->Lista({.Pretraga = "Tražen"});
          auto k = promene_->Lista(id, 1);
          // A reader must always find the one article and never see a negative quantity.
          if (l.size() != 1 || a.Kolicina < 0) ++neocekivanih;
          ++procitanih;
        } catch (const std::exception&) {
          ++neocekivanih;
        }
      }
    });
  }
  // Writers are joined first. Only then does kraj stop the readers.
  for (int n = 0; n < kPisaca; ++n) niti[n].join();
  kraj = true;
  for (std::size_t n = kPisaca; n < niti.size(); ++n) niti[n].join();

  EXPECT_EQ(neocekivanih.load(), 0);
  EXPECT_GT(procitanih.load(), 0);
  // k % 7 == 3 holds for k = 3, 10, 17, 24, 31 and 38, which is 6 of 40, the same as (40 + 3) / 7.
  // So 6 threads × 34 = 204 corrections succeed.
  const int lose_po_niti = (kPuta + 3) / 7;
  EXPECT_EQ(uspesnih.load(), kPisaca * (kPuta - lose_po_niti));

  // Read the whole journal in write order.
  std::vector<model::MagacinskaPromena> redovi;
  {
    auto veza = baza_->Pozajmi();
    auto st = veza.Pripremi(
        "SELECT promena_kolicine, stanje_pre, stanje_posle FROM magacinske_promene WHERE artikal_id = ? ORDER BY id");
    st->bind(1, id);
    while (st->executeStep()) {
      redovi.push_back({.PromenaKolicine = st->getColumn(0).getInt64(),
                        .StanjePre = st->getColumn(1).getInt64(),
                        .StanjePosle = st->getColumn(2).getInt64()});
    }
  }
  // Only successful corrections leave journal rows.
  ASSERT_EQ(redovi.size(), static_cast<std::size_t>(uspesnih.load()));
  std::int64_t stanje = kPocetno;
  for (const auto& r : redovi) {
    // Each row starts from the stock left by the row before it, beginning at 50.
    EXPECT_EQ(r.StanjePre, stanje);
    EXPECT_EQ(r.StanjePosle, r.StanjePre + r.PromenaKolicine);
    stanje = r.StanjePosle;
  }
  // The replayed stock equals the stored quantity.
  EXPECT_EQ(repo_->DohvatiID(id).Kolicina, stanje);
}

}  // namespace
}  // namespace kalmo::sqlite
