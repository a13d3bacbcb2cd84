#include "db/sqlite/migracije.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/sqlite/baza.h"
#include "log/log.h"
#include "model/greska.h"
#include "res/fs.h"

namespace kalmo::sqlite {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// The schema the product must have after every script has run, written out by hand.
// Column: "name TYPE [NN] [PK|PK2] [=default]" (default as SQLite reports it).
// Foreign key: "column>parent ON-DELETE-ACTION".
// Index: "name [U] (columns) [WHERE condition]" for named indexes; "UNIQUE (columns)" and
// "PK (columns)" for the ones SQLite makes for UNIQUE and non-integer primary keys.

struct OpisTabele {
  // Table name, compared with the sorted table names read from sqlite_master.
  std::string ime;
  // Compared without sorting, so the entries must follow SQLite's column order (declaration order,
  // with added columns at the end), as Kolone reports them.
  std::vector<std::string> kolone;
  // Compared after sorting both sides, so the order written here does not matter.
  std::vector<std::string> kljucevi;
  // Sorted before comparing, like kljucevi.
  std::vector<std::string> indeksi;
};

// Built once on first call as a function-local static and returned by reference. Entry 1 is read
// as the artikli description in NabavnaCenaKojaVecPostojiNeZaustavljaMigracije, so reordering the
// list changes what that test checks.
const std::vector<OpisTabele>& OcekivanaSema() {
  static const std::vector<OpisTabele> sema = {
      {"kategorije",
       {"id INTEGER PK", "naziv TEXT NN", "opis TEXT", "marza REAL", "kod TEXT"},
       {},
       {}},
      {"artikli",
       {"id INTEGER PK", "kategorija_id INTEGER", "naziv TEXT NN", "opis TEXT", "kolicina INTEGER NN =0",
        "kolicina_min INTEGER NN =0", "lokacija TEXT", "prodajna_cena REAL NN =0", "napomena TEXT",
        "datum_unosa DATETIME NN =CURRENT_TIMESTAMP", "pdv_stopa REAL NN =20.0", "nabavna_cena REAL NN =0",
        "marza REAL", "sifra TEXT", "barkod TEXT", "arhiviran INTEGER NN =0", "tip TEXT NN ='proizvod'",
        "jedinica_mere TEXT NN ='kom'"},
       {"kategorija_id>kategorije SET NULL"},
       {"idx_artikli_sifra U (sifra) WHERE sifra IS NOT NULL",
        "idx_artikli_barkod U (barkod) WHERE barkod IS NOT NULL"}},
      {"konfiguracije",
       {"id INTEGER PK", "artikal_id INTEGER NN", "komponenta_id INTEGER NN", "kolicina INTEGER NN =1"},
       {"artikal_id>artikli CASCADE", "komponenta_id>artikli CASCADE"},
       {}},
      {"dobavljaci",
       {"id INTEGER PK", "naziv TEXT NN", "kontakt_osoba TEXT", "telefon TEXT", "email TEXT", "website TEXT",
        "napomena TEXT", "datum_unosa DATETIME NN =CURRENT_TIMESTAMP", "pib TEXT", "mesto TEXT"},
       {},
       {}},
      {"artikal_dobavljac",
       {"artikal_id INTEGER NN PK", "dobavljac_id INTEGER NN PK2", "napomena TEXT"},
       {"artikal_id>artikli CASCADE", "dobavljac_id>dobavljaci CASCADE"},
       {"PK (artikal_id, dobavljac_id)"}},
      {"klijenti",
       {"id INTEGER PK", "ime TEXT", "prezime TEXT", "naziv_firme TEXT", "pib TEXT", "telefon TEXT", "email TEXT",
        "napomena TEXT", "datum_unosa DATETIME NN =CURRENT_TIMESTAMP", "jmbg TEXT", "tip TEXT NN ='fizicko'",
        "mesto TEXT"},
       {},
       {}},
      {"servisni_nalozi",
       {"id INTEGER PK", "klijent_id INTEGER", "broj_naloga TEXT NN", "uredjaj TEXT NN", "serijski_broj TEXT",
        "opis_kvara TEXT NN", "status TEXT NN ='Primljeno'", "cena_od REAL", "cena_do REAL", "cena_konacna REAL",
        "avans REAL", "napomena TEXT", "datum_prijema DATETIME NN =CURRENT_TIMESTAMP", "datum_zavrsetka DATETIME",
        "tehnicar_id INTEGER", "garancija_do DATE", "ostecenja TEXT", "pin_uredjaja TEXT", "pribor TEXT",
        "javni_token TEXT"},
       {"klijent_id>klijenti SET NULL", "tehnicar_id>korisnici SET NULL"},
       {"UNIQUE (broj_naloga)", "idx_servisni_nalozi_javni_token U (javni_token)"}},
      {"prodajni_nalozi",
       {"id INTEGER PK", "klijent_id INTEGER", "broj_naloga TEXT NN", "napomena TEXT", "ukupno REAL NN =0",
        "datum DATETIME NN =CURRENT_TIMESTAMP", "nacin_placanja TEXT NN ='gotovina'", "stornirano INTEGER NN =0",
        "razlog_storniranja TEXT"},
       {"klijent_id>klijenti SET NULL"},
       {"UNIQUE (broj_naloga)"}},
      {"stavke_prodaje",
       {"id INTEGER PK", "nalog_id INTEGER NN", "artikal_id INTEGER NN", "kolicina INTEGER NN =1",
        "cena_po_komadu REAL NN", "ukupno REAL NN", "pdv_stopa REAL NN =20.0", "pdv_iznos REAL NN =0",
        "cena_bez_pdv REAL NN =0"},
       {"nalog_id>prodajni_nalozi CASCADE", "artikal_id>artikli RESTRICT"},
       {}},
      {"podsetnici",
       {"id INTEGER PK", "naslov TEXT NN", "napomena TEXT", "datum_podsecanja DATETIME NN",
        "zavrseno INTEGER NN =0", "tip TEXT NN ='opsti'", "nalog_id INTEGER", "tip_naloga TEXT",
        "datum_unosa DATETIME NN =CURRENT_TIMESTAMP", "korisnik_id INTEGER"},
       {"korisnik_id>korisnici SET NULL"},
       {}},
      {"podesavanja", {"kljuc TEXT PK", "vrednost TEXT NN"}, {}, {"PK (kljuc)"}},
      {"nabavke",
       {"id INTEGER PK", "dobavljac_id INTEGER", "napomena TEXT", "ukupno REAL NN =0",
        "datum DATETIME NN =CURRENT_TIMESTAMP", "metod_raspodele TEXT"},
       {"dobavljac_id>dobavljaci SET NULL"},
       {}},
      {"stavke_nabavke",
       {"id INTEGER PK", "nabavka_id INTEGER NN", "artikal_id INTEGER NN", "kolicina INTEGER NN =1",
        "cena_po_komadu REAL NN", "ukupno REAL NN"},
       {"nabavka_id>nabavke CASCADE", "artikal_id>artikli RESTRICT"},
       {}},
      {"korisnici",
       {"id INTEGER PK", "korisnicko_ime TEXT NN", "lozinka_hash TEXT NN", "uloga TEXT NN ='radnik'",
        "aktivan INTEGER NN =1", "totp_tajna TEXT", "datum_kreiranja DATETIME NN =CURRENT_TIMESTAMP",
        "lokalna_tema TEXT", "koristi_lokalnu_temu INTEGER NN =0", "lokalna_pozadina TEXT =''",
        "lokalna_pozadina_opacity TEXT ='50'", "lokalna_pozadina_blur TEXT ='12'",
        "lokalna_pozadina_blur_pozadine TEXT ='0'", "lokalna_pozadina_glass_opacity TEXT ='10'",
        "avatar_putanja TEXT NN =''", "lokalna_animacija TEXT", "lokalni_hover TEXT",
        "lokalna_brzina_animacije TEXT NN =''"},
       {},
       {"UNIQUE (korisnicko_ime)"}},
      {"sesije",
       {"id INTEGER PK", "korisnik_id INTEGER NN", "token TEXT NN", "totp_potvrdjeno INTEGER NN =1",
        "datum_isteka DATETIME NN", "datum_kreiranja DATETIME NN =CURRENT_TIMESTAMP", "flash TEXT"},
       {"korisnik_id>korisnici CASCADE"},
       {"UNIQUE (token)"}},
      {"pokusaji_prijave",
       {"id INTEGER PK", "ip TEXT NN", "korisnicko_ime TEXT NN =''", "uspeh INTEGER NN =0",
        "vreme DATETIME NN =CURRENT_TIMESTAMP"},
       {},
       {"idx_pokusaji_ip_vreme (ip, vreme)"}},
      {"login_istorija",
       {"id INTEGER PK", "korisnik_id INTEGER", "ip TEXT NN =''", "user_agent TEXT NN =''", "uspeh INTEGER NN =0",
        "razlog TEXT NN =''", "vreme DATETIME NN =CURRENT_TIMESTAMP"},
       {"korisnik_id>korisnici SET NULL"},
       {"idx_login_istorija_korisnik (korisnik_id, vreme)"}},
      {"webauthn_kredencijali",
       {"id INTEGER PK", "korisnik_id INTEGER NN", "credential_id TEXT NN", "public_key BLOB NN",
        "sign_count INTEGER NN =0", "datum_kreiranja DATETIME NN =CURRENT_TIMESTAMP"},
       {"korisnik_id>korisnici CASCADE"},
       {"UNIQUE (credential_id)"}},
      {"dozvole",
       {"uloga TEXT NN PK", "akcija TEXT NN PK2", "dozvoljeno INTEGER NN =1"},
       {},
       {"PK (uloga, akcija)"}},
      {"magacinske_promene",
       {"id INTEGER PK", "artikal_id INTEGER NN", "tip_promene TEXT NN", "referentni_id INTEGER NN",
        "promena_kolicine INTEGER NN", "stanje_pre INTEGER NN", "stanje_posle INTEGER NN", "korisnik_id INTEGER",
        "napomena TEXT", "datum DATETIME NN =CURRENT_TIMESTAMP"},
       {"artikal_id>artikli RESTRICT", "korisnik_id>korisnici SET NULL"},
       {}},
      {"servisni_delovi",
       {"id INTEGER PK", "nalog_id INTEGER NN", "artikal_id INTEGER NN", "kolicina INTEGER NN =1",
        "cena_komada REAL NN", "datum DATETIME NN =CURRENT_TIMESTAMP"},
       {"nalog_id>servisni_nalozi CASCADE", "artikal_id>artikli RESTRICT"},
       {}},
      {"rezervni_kodovi",
       {"id INTEGER PK", "korisnik_id INTEGER NN", "kod_hash TEXT NN", "iskoriscen INTEGER NN =0",
        "datum_kreiranja DATETIME NN =CURRENT_TIMESTAMP", "datum_koriscenja DATETIME"},
       {"korisnik_id>korisnici CASCADE"},
       {"idx_rezervni_kodovi_korisnik (korisnik_id)"}},
      {"pdv_stope",
       {"id INTEGER PK", "naziv TEXT NN", "stopa REAL NN", "oznaka TEXT NN", "aktivna INTEGER NN =1",
        "redosled INTEGER NN =0", "datum_unosa DATETIME NN =CURRENT_TIMESTAMP"},
       {},
       {}},
      {"pdv_kir",
       {"id INTEGER PK", "datum_prometa DATE NN", "datum_knjizenja DATE NN", "broj_dokumenta TEXT NN",
        "kupac_naziv TEXT NN", "kupac_pib TEXT", "kupac_mesto TEXT", "osnovica_opsta REAL NN =0",
        "pdv_opsta REAL NN =0", "osnovica_posebna REAL NN =0", "pdv_posebna REAL NN =0",
        "osloboden_sa_pravom REAL NN =0", "osloboden_bez_prava REAL NN =0", "ukupno REAL NN =0", "napomena TEXT",
        "datum_unosa DATETIME NN =CURRENT_TIMESTAMP", "izvor TEXT NN ='rucno'", "izvor_id INTEGER"},
       {},
       {}},
      {"pdv_kpr",
       {"id INTEGER PK", "datum_prometa DATE NN", "datum_knjizenja DATE NN", "datum_placanja DATE",
        "broj_dokumenta TEXT NN", "dobavljac_naziv TEXT NN", "dobavljac_pib TEXT", "dobavljac_mesto TEXT",
        "osnovica_opsta REAL NN =0", "pdv_opsta REAL NN =0", "osnovica_posebna REAL NN =0",
        "pdv_posebna REAL NN =0", "pdv_bez_odbitka REAL NN =0", "osloboden_nabavka REAL NN =0",
        "ukupno REAL NN =0", "napomena TEXT", "datum_unosa DATETIME NN =CURRENT_TIMESTAMP",
        "izvor TEXT NN ='rucno'", "izvor_id INTEGER", "uvoz INTEGER NN =0"},
       {},
       {}},
      {"nivelacije",
       {"id INTEGER PK", "artikal_id INTEGER NN", "stara_cena REAL NN", "nova_cena REAL NN", "razlog TEXT",
        "izvor TEXT NN ='rucno'", "korisnik_id INTEGER", "datum DATE NN",
        "datum_unosa DATETIME NN =CURRENT_TIMESTAMP"},
       {"artikal_id>artikli CASCADE", "korisnik_id>korisnici SET NULL"},
       {"idx_nivelacije_artikal (artikal_id)", "idx_nivelacije_datum (datum)"}},
      {"nabavka_troskovi",
       {"id INTEGER PK", "nabavka_id INTEGER NN", "naziv TEXT NN", "iznos REAL NN =0"},
       {"nabavka_id>nabavke CASCADE"},
       {"idx_nabavka_troskovi_nabavka (nabavka_id)"}},
      {"migracije",
       {"naziv TEXT PK", "datum_izvrsavanja DATETIME NN =CURRENT_TIMESTAMP"},
       {},
       {"PK (naziv)"}},
  };
  // Callers index into and iterate this one shared vector; nothing modifies it.
  return sema;
}

// Must equal the names in the migracije table, read in name order, after a full run. Its size also
// sets how many prefixes PrefiksPaOstatakDajeIstuBazuKaoSveOdJednom tries. A new script in the
// migrations folder therefore has to be appended here, with a name that sorts after the current
// last one.
const std::vector<std::string> kImenaSkripti = {
    "001_kategorije.sql",
    "002_artikli.sql",
    "003_konfiguracije.sql",
    "004_dobavljaci.sql",
    "005_artikal_dobavljac.sql",
    "006_klijenti.sql",
    "007_servisni_nalozi.sql",
    "008_prodajni_nalozi.sql",
    "009_stavke_prodaje.sql",
    "010_podsetnici.sql",
    "011_podesavanja.sql",
    "012_nabavke.sql",
    "013_ukloni_broj_nabavke.sql",
    "014_klijenti_ime_nullable.sql",
    "015_podesavanja_kontakt.sql",
    "016_korisnici.sql",
    "017_sesije.sql",
    "018_pokusaji_prijave.sql",
    "019_login_istorija.sql",
    "020_webauthn.sql",
    "021_dozvole.sql",
    "022_flash.sql",
    "023_login_pozadina.sql",
    "024_app_pozadina.sql",
    "025_login_pozadina_stilovi.sql",
    "026_app_pozadina_blur_pozadine.sql",
    "027_lokalna_tema.sql",
    "028_tema_pre_slike.sql",
    "029_podsetnik_korisnik.sql",
    "030_korisnik_pozadina.sql",
    "031_korisnik_pozadina_blur_pozadine.sql",
    "032_korisnik_pozadina_glass_opacity.sql",
    "033_ukloni_globalnu_temu.sql",
    "034_ukloni_app_pozadinu.sql",
    "035_pos_faza1.sql",
    "036_nabavna_cena_artikli.sql",
    "037_backup_podesavanja.sql",
    "038_view_klijent_prikaz.sql",
    "039_rezervni_kodovi.sql",
    "040_pdv_stope.sql",
    "041_pdv_evidencija.sql",
    "042_klijent_mesto.sql",
    "043_dobavljac_pib_mesto.sql",
    "044_kir_kpr_izvor.sql",
    "045_nivelacije.sql",
    "046_marza_artikal_kategorija.sql",
    "047_nabavka_zavisni_troskovi.sql",
    "048_pdv_kpr_uvoz.sql",
    "049_topbar_podesavanja.sql",
    "050_korisnik_avatar.sql",
    "051_servis_prijem_detalji.sql",
    "052_servis_podesavanja.sql",
    "053_lokalna_animacija.sql",
    "054_lokalni_hover.sql",
    "055_artikal_sifra_barkod.sql",
    "056_brzina_animacije.sql",
    "057_servis_javni_token.sql",
    "058_artikal_arhiviran.sql",
    "059_kategorija_kod.sql",
    "060_artikal_tip_jm.sql",
    "061_backfill_kategorija_kod.sql",
};

// ---------------------------------------------------------------------------------------------
// Reading the actual schema.

std::string Tekst(const SQLite::Column& c) { return c.isNull() ? std::string("<NULL>") : c.getString(); }

std::string Jedno(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement st(db, sql);
  if (!st.executeStep()) return "<nema redova>";
  return Tekst(st.getColumn(0));
}

std::vector<std::string> Kolone(SQLite::Database& db, const std::string& tabela) {
  std::vector<std::string> out;
  SQLite::Statement st(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  st.bind(1, tabela);
  while (st.executeStep()) {
    // A column with no declared type (such as an expression column of a view) gives an empty type,
    // which leaves a trailing space, as in "naziv ".
    std::string k = st.getColumn(0).getString() + " " + st.getColumn(1).getString();
    if (st.getColumn(2).getInt() != 0) k += " NN";
    // pk is the column's 1-based position in the primary key, and 0 when the column is not part of
    // it.
    int pk = st.getColumn(4).getInt();
    if (pk == 1) k += " PK";
    if (pk > 1) k += " PK" + std::to_string(pk);
    // dflt_value is the default's SQL text, so text defaults keep their quotes ("='proizvod'") and
    // CURRENT_TIMESTAMP stays a keyword.
    if (!st.getColumn(3).isNull()) k += " =" + st.getColumn(3).getString();
    out.push_back(k);
  }
  return out;
}

std::vector<std::string> StraniKljucevi(SQLite::Database& db, const std::string& tabela) {
  std::vector<std::string> out;
  SQLite::Statement st(db, "SELECT \"from\", \"table\", on_delete FROM pragma_foreign_key_list(?)");
  st.bind(1, tabela);
  while (st.executeStep()) {
    out.push_back(st.getColumn(0).getString() + ">" + st.getColumn(1).getString() + " " +
                  st.getColumn(2).getString());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Turns each run of whitespace into one space, drops leading whitespace, and trims trailing spaces
// and semicolons. For example, "  a\n\tb ;" becomes "a b": the leading blanks are skipped, "\n\t"
// becomes one space, then ';' and ' ' are popped from the end.
std::string SazmiRazmake(std::string s) {
  std::string out;
  for (char c : s) {
    // The cast to unsigned char keeps std::isspace defined for bytes of multi-byte UTF-8
    // characters, which are negative as plain char.
    bool razmak = std::isspace(static_cast<unsigned char>(c));
    if (razmak && (out.empty() || out.back() == ' ')) continue;
    out += razmak ? ' ' : c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  return out;
}

// Describes every index on the table. SQLite's automatic indexes have generated names, so they are
// described by origin instead: "UNIQUE (cols)" for origin u and "PK (cols)" for origin pk. Named
// indexes (origin c) get "name [U] (cols)", and partial ones also get the WHERE condition from
// their stored SQL.
std::vector<std::string> Indeksi(SQLite::Database& db, const std::string& tabela) {
  std::vector<std::string> out;
  SQLite::Statement lista(db, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?)");
  lista.bind(1, tabela);
  while (lista.executeStep()) {
    std::string ime = lista.getColumn(0).getString();
    std::string kolone;
    // Prepared once per index, since it is bound to that index's name.
    SQLite::Statement info(db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
    info.bind(1, ime);
    while (info.executeStep()) kolone += (kolone.empty() ? "" : ", ") + info.getColumn(0).getString();
    std::string poreklo = lista.getColumn(2).getString();
    std::string opis;
    if (poreklo == "u") {
      opis = "UNIQUE (" + kolone + ")";
    } else if (poreklo == "pk") {
      opis = "PK (" + kolone + ")";
    } else {
      // " U" is added only when the unique flag is set; non-unique indexes such as
      // idx_pokusaji_ip_vreme get no marker.
      opis = ime + (lista.getColumn(1).getInt() != 0 ? " U" : "") + " (" + kolone + ")";
      if (lista.getColumn(3).getInt() != 0) {
        // The stored CREATE INDEX text has its whitespace normalised, so line breaks or double
        // spaces in a script do not affect the condition text.
        std::string sql = SazmiRazmake(Jedno(db, "SELECT sql FROM sqlite_master WHERE name = '" + ime + "'"));
        std::string velika = sql;
        // std::toupper works byte by byte, so the uppercase copy has the same length as sql.
        // Offsets found in it apply to sql, and the condition keeps its original case.
        std::transform(velika.begin(), velika.end(), velika.begin(), ::toupper);
        // rfind takes the last " WHERE ". For "CREATE UNIQUE INDEX i ON artikli (sifra) where
        // sifra IS NOT NULL", it is found at the lowercase "where", and +7 skips " WHERE ",
        // leaving "sifra IS NOT NULL".
        opis += " WHERE " + sql.substr(velika.rfind(" WHERE ") + 7);
      }
    }
    out.push_back(opis);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Names of one object kind, ordered by name. Names starting with sqlite_ are excluded, so SQLite's
// own tables (such as sqlite_sequence, which AUTOINCREMENT creates) and its automatic indexes do
// not show up in the table list.
std::vector<std::string> Imena(SQLite::Database& db, const std::string& vrsta) {
  std::vector<std::string> out;
  SQLite::Statement st(db, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name");
  st.bind(1, vrsta);
  while (st.executeStep()) out.push_back(st.getColumn(0).getString());
  return out;
}

// Everything a later script or the program could tell apart: the stored schema text and the
// seeded rows.
std::string Otisak(SQLite::Database& db) {
  // Two databases give equal strings only if their stored schema SQL text, settings, VAT rate rows
  // and applied script names match. Because the CREATE text itself is compared, a database
  // migrated in two steps must end with the same statement text, not just the same columns. The
  // datum_unosa and datum_izvrsavanja columns are left out; their CURRENT_TIMESTAMP values would
  // differ between runs made at different moments.
  std::ostringstream out;
  // Writes each row as its columns followed by '|' and ends it with a newline; Tekst turns NULL
  // into "<NULL>".
  auto upit = [&](const std::string& sql) {
    SQLite::Statement st(db, sql);
    while (st.executeStep()) {
      for (int i = 0; i < st.getColumnCount(); ++i) out << Tekst(st.getColumn(i)) << '|';
      out << '\n';
    }
  };
  upit("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  upit("SELECT kljuc, vrednost FROM podesavanja ORDER BY kljuc");
  upit("SELECT id, naziv, stopa, oznaka, aktivna, redosled FROM pdv_stope ORDER BY id");
  upit("SELECT naziv FROM migracije ORDER BY naziv");
  return out.str();
}

// ---------------------------------------------------------------------------------------------

// Records written while it lives, one JSON object each.
class UhvatiLog {
 public:
  // Switches the log to JSON written into izlaz_ for as long as this object lives; the destructor
  // switches back to text output with a null sink.
  UhvatiLog() { log::Podesi(log::Oblik::JSON, &izlaz_); }
  ~UhvatiLog() { log::Podesi(log::Oblik::Tekst, nullptr); }
  // Parses each output line as one JSON object. It returns an empty vector when nothing was
  // logged, and nlohmann::json::parse throws on a line that is not JSON.
  std::vector<nlohmann::json> Zapisi() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(izlaz_.str());
    for (std::string red; std::getline(in, red);) out.push_back(nlohmann::json::parse(red));
    return out;
  }

 private:
  std::ostringstream izlaz_;
};

// Gives every test its own directory koren_, which holds both the database files and the script
// folders built for that test.
class Migracije : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent test processes, and the tests of one
    // process, from sharing files.
    koren_ = fs::temp_directory_path() /
             ("kalmo_mig_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left over from an earlier run that did not reach TearDown.
    fs::remove_all(koren_);
    fs::create_directories(koren_);
  }
  // Runs after the test body, once the BazaPtr objects declared inside it are gone.
  void TearDown() override { fs::remove_all(koren_); }

  // The database file is koren_/ime.db, which sits beside any koren_/ime script folder rather than
  // inside it.
  BazaPtr NovaBaza(const std::string& ime) { return OtvoriDB((koren_ / (ime + ".db")).string()); }

  // koren_/ime/migrations holding the product's first `broj` scripts (all of them when broj < 0).
  std::shared_ptr<const res::FajlSistem> Proizvodne(const std::string& ime, int broj = -1) {
    // When the folder already exists it is returned unchanged, so a second call with the same ime
    // ignores broj. DrugoPokretanjeNistaNePrimenjujeANovaSkriptaIdeSama relies on this when it
    // calls Proizvodne("prva") twice.
    fs::path cilj = koren_ / ime / "migrations";
    if (fs::exists(cilj)) return res::Disk(koren_ / ime);
    fs::create_directories(cilj);
    std::vector<fs::path> sve;
    // Only files whose extension is exactly ".sql" are copied, the same rule the runner is
    // expected to follow (see SamoFajloviSaNastavkomSqlSePrimenjuju).
    for (const auto& u : fs::directory_iterator(fs::path(KALMO_IZVOR) / "migrations")) {
      if (u.path().extension() == ".sql") sve.push_back(u.path());
    }
    // All paths share one directory, so sorting them sorts by file name; with three-digit
    // prefixes, that is the scripts' numeric order.
    std::sort(sve.begin(), sve.end());
    // The min clamps broj to the number of files, so a larger broj copies everything, and 0 leaves
    // an empty folder.
    if (broj >= 0) sve.resize(std::min<std::size_t>(sve.size(), static_cast<std::size_t>(broj)));
    // The target folder was just created empty, so the default copy_file, which refuses to
    // overwrite, never meets an existing file.
    for (const auto& p : sve) fs::copy_file(p, cilj / p.filename());
    return res::Disk(koren_ / ime);
  }

  // koren_/ime/migrations holding the given files (name, text).
  std::shared_ptr<const res::FajlSistem> Folder(const std::string& ime,
                                                const std::vector<std::pair<std::string, std::string>>& fajlovi) {
    // Unlike Proizvodne, this always writes the given files, overwriting files of the same name in
    // an existing folder.
    fs::path cilj = koren_ / ime / "migrations";
    fs::create_directories(cilj);
    for (const auto& [naziv, tekst] : fajlovi) Upisi(cilj / naziv, tekst);
    return res::Disk(koren_ / ime);
  }

  // Binary mode writes the text byte for byte, with no newline translation; trunc replaces old
  // content, which is how a failing script is later rewritten in place.
  static void Upisi(const fs::path& p, const std::string& tekst) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << tekst;
  }

  fs::path koren_;
};

// Script names the runner has recorded, in name order, to compare with kImenaSkripti or a short
// expected list.
std::vector<std::string> Primenjene(SQLite::Database& db) {
  std::vector<std::string> out;
  SQLite::Statement st(db, "SELECT naziv FROM migracije ORDER BY naziv");
  while (st.executeStep()) out.push_back(st.getColumn(0).getString());
  return out;
}

// ---------------------------------------------------------------------------------------------

TEST_F(Migracije, KonacnaSemaOdgovaraOpisu) {
  // A fresh file with no prior schema, so every script runs from the start.
  auto baza = NovaBaza("sveza");
  PokreniMigracije(*baza, *res::Ugradjeni());
  auto veza = baza->Pozajmi();
  SQLite::Database& db = *veza;

  std::vector<std::string> ocekivane;
  for (const auto& t : OcekivanaSema()) ocekivane.push_back(t.ime);
  std::sort(ocekivane.begin(), ocekivane.end());
  // Both sides are sorted by name, so any extra or missing table fails this check.
  EXPECT_EQ(Imena(db, "table"), ocekivane);
  EXPECT_EQ(Imena(db, "view"), std::vector<std::string>{"klijent_prikaz"});
  EXPECT_TRUE(Imena(db, "trigger").empty());

  // SCOPED_TRACE tags each failure with the table it came from.
  for (const auto& t : OcekivanaSema()) {
    SCOPED_TRACE(t.ime);
    EXPECT_EQ(Kolone(db, t.ime), t.kolone);
    auto kljucevi = t.kljucevi;
    std::sort(kljucevi.begin(), kljucevi.end());
    EXPECT_EQ(StraniKljucevi(db, t.ime), kljucevi);
    auto indeksi = t.indeksi;
    std::sort(indeksi.begin(), indeksi.end());
    EXPECT_EQ(Indeksi(db, t.ime), indeksi);
    // Ids are never handed out twice, even after the newest row was deleted.
    if (t.kolone.front().starts_with("id ")) {
      EXPECT_NE(Jedno(db, "SELECT sql FROM sqlite_master WHERE name = '" + t.ime + "'").find("AUTOINCREMENT"),
                std::string::npos);
    }
  }
  // The view's id keeps its INTEGER type from the underlying column, while naziv is reported with
  // an empty type.
  EXPECT_EQ(Kolone(db, "klijent_prikaz"), (std::vector<std::string>{"id INTEGER", "naziv "}));
  // A non-empty result would name a row whose reference points at a missing parent.
  EXPECT_EQ(Jedno(db, "PRAGMA foreign_key_check"), "<nema redova>");
}

TEST_F(Migracije, ZapisiOPrimeniISemenskiPodaci) {
  auto baza = NovaBaza("sveza");
  PokreniMigracije(*baza, *res::Ugradjeni());
  auto veza = baza->Pozajmi();
  SQLite::Database& db = *veza;

  // An exact match, so a script missing from the record, or a name not in kImenaSkripti, fails.
  EXPECT_EQ(Primenjene(db), kImenaSkripti);

  std::vector<std::string> stope;
  SQLite::Statement st(db, "SELECT naziv, stopa, oznaka, aktivna, redosled FROM pdv_stope ORDER BY redosled");
  while (st.executeStep()) {
    // getDouble passed through std::to_string always prints six decimals, so 20.0 becomes
    // "20.000000"; integer columns read through getString give "1".
    stope.push_back(st.getColumn(0).getString() + "|" + std::to_string(st.getColumn(1).getDouble()) + "|" +
                    st.getColumn(2).getString() + "|" + st.getColumn(3).getString() + "|" +
                    st.getColumn(4).getString());
  }
  EXPECT_EQ(stope, (std::vector<std::string>{"Opšta stopa|20.000000|opsta|1|1",
                                             "Posebna stopa|10.000000|posebna|1|2",
                                             "Oslobođeno (0%)|0.000000|oslobodjeno|1|3"}));

  std::map<std::string, std::string> podesavanja;
  SQLite::Statement p(db, "SELECT kljuc, vrednost FROM podesavanja");
  while (p.executeStep()) podesavanja[p.getColumn(0).getString()] = p.getColumn(1).getString();
  // The comparison is of whole maps, so a seeded key not listed here fails as well as a missing or
  // changed one.
  const std::map<std::string, std::string> ocekivana = {
      {"naziv_firme", "Kalmo"},
      {"podnazlov", "Servis računara"},
      {"logo_tip", "ikonica"},
      {"logo_putanja", ""},
      {"adresa", ""},
      {"telefon", ""},
      {"pib", ""},
      {"login_pozadina", ""},
      {"login_pozadina_blur_pozadine", "0"},
      {"login_pozadina_blur_kartice", "12"},
      {"login_pozadina_opacity", "50"},
      {"backup_interval_sati", "24"},
      {"backup_broj_kopija", "7"},
      {"topbar_logo_slika", "1"},
      {"topbar_logo_tekst", "1"},
      {"servis_garancija_meseci", "2"},
  };
  EXPECT_EQ(podesavanja, ocekivana);
}

// Seeds never overwrite what the shop has set, and the VAT rates are seeded only into an
// empty table.
TEST_F(Migracije, SemeNePrepisujePostojeceVrednosti) {
  auto baza = NovaBaza("stara");
  // Applies scripts 001 to 036, before the later scripts that seed backup settings and create
  // pdv_stope.
  PokreniMigracije(*baza, *Proizvodne("do036", 36));
  {
    auto veza = baza->Pozajmi();
    // Changes a value that was already seeded, and adds backup_broj_kopija ahead of the script
    // that would otherwise seed it.
    veza->exec("UPDATE podesavanja SET vrednost = 'Moja radnja' WHERE kljuc = 'naziv_firme'");
    veza->exec("INSERT INTO podesavanja (kljuc, vrednost) VALUES ('backup_broj_kopija', '3')");
    // Creates pdv_stope by hand with one row before its own script runs, so the later seed finds a
    // non-empty table.
    veza->exec("CREATE TABLE pdv_stope (id INTEGER PRIMARY KEY AUTOINCREMENT, naziv TEXT NOT NULL, "
               "stopa REAL NOT NULL, oznaka TEXT NOT NULL, aktivna INTEGER NOT NULL DEFAULT 1, "
               "redosled INTEGER NOT NULL DEFAULT 0, datum_unosa DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP)");
    veza->exec("INSERT INTO pdv_stope (naziv, stopa, oznaka) VALUES ('Stopa', 18.0, 'opsta')");
  }
  // The full folder must apply only the scripts not yet recorded, leaving these hand-made rows as
  // they are.
  PokreniMigracije(*baza, *Proizvodne("sve"));
  auto veza = baza->Pozajmi();
  EXPECT_EQ(Jedno(*veza, "SELECT vrednost FROM podesavanja WHERE kljuc = 'naziv_firme'"), "Moja radnja");
  EXPECT_EQ(Jedno(*veza, "SELECT vrednost FROM podesavanja WHERE kljuc = 'backup_broj_kopija'"), "3");
  // This key was not pre-set, so its seed still arrives, which shows the seeding script did run.
  EXPECT_EQ(Jedno(*veza, "SELECT vrednost FROM podesavanja WHERE kljuc = 'backup_interval_sati'"), "24");
  EXPECT_EQ(Jedno(*veza, "SELECT group_concat(naziv) FROM pdv_stope"), "Stopa");
}

// Migrates one database in a single run as the reference, then for each split k migrates the first
// k scripts and then the rest, and expects an identical Otisak.
TEST_F(Migracije, PrefiksPaOstatakDajeIstuBazuKaoSveOdJednom) {
  auto sve = Proizvodne("sve");
  auto sveza = NovaBaza("sveza");
  PokreniMigracije(*sveza, *sve);
  const std::string ocekivano = Otisak(*sveza->Pozajmi());

  const int ukupno = static_cast<int>(kImenaSkripti.size());
  // k runs from 1 to ukupno - 1, because k = ukupno would be the same single run as the reference.
  for (int k = 1; k < ukupno; ++k) {
    SCOPED_TRACE("prvih " + std::to_string(k) + " skripti");
    auto baza = NovaBaza("prefiks" + std::to_string(k));
    PokreniMigracije(*baza, *Proizvodne("prefiks" + std::to_string(k), k));
    // Confirms that exactly the first k scripts were applied before the second run.
    EXPECT_EQ(Primenjene(*baza->Pozajmi()).size(), static_cast<std::size_t>(k));
    PokreniMigracije(*baza, *sve);
    EXPECT_EQ(Otisak(*baza->Pozajmi()), ocekivano);
    // Closing and releasing the database in each of the roughly sixty passes keeps open files from
    // piling up.
    baza->Zatvori();
    baza.reset();
    // Removes only the copied scripts folder; prefiksk.db lies beside it and is deleted with
    // koren_ in TearDown.
    fs::remove_all(koren_ / ("prefiks" + std::to_string(k)));
  }
}

TEST_F(Migracije, DrugoPokretanjeNistaNePrimenjujeANovaSkriptaIdeSama) {
  auto baza = NovaBaza("baza");
  PokreniMigracije(*baza, *Proizvodne("prva"));
  {
    // Were any script run again, its seed would bring these back.
    auto veza = baza->Pozajmi();
    // Two seeded settings and all VAT rates are removed, so a rerun of any seeding script would
    // show up in the counts below.
    veza->exec("DELETE FROM podesavanja WHERE kljuc IN ('naziv_firme', 'servis_garancija_meseci')");
    veza->exec("DELETE FROM pdv_stope");
  }
  UhvatiLog log;
  // The same folder is reused unchanged, so the runner should find every script already recorded.
  PokreniMigracije(*baza, *Proizvodne("prva"));
  {
    auto veza = baza->Pozajmi();
    EXPECT_EQ(Primenjene(*veza), kImenaSkripti);
    // 16 seeded settings minus the 2 deleted ones leaves 14.
    EXPECT_EQ(Jedno(*veza, "SELECT COUNT(*) FROM podesavanja"), "14");
    EXPECT_EQ(Jedno(*veza, "SELECT COUNT(*) FROM pdv_stope"), "0");
  }

  // A fresh copy of the full set, to which a 062 script is added so that it sorts last.
  auto sa062 = Proizvodne("druga");
  Upisi(koren_ / "druga" / "migrations" / "062_probna.sql",
        "CREATE TABLE probna (id INTEGER PRIMARY KEY AUTOINCREMENT);\n"
        "INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES ('probni_kljuc', 'da');\n");
  PokreniMigracije(*baza, *sa062);
  auto veza = baza->Pozajmi();
  auto ocekivane = kImenaSkripti;
  ocekivane.push_back("062_probna.sql");
  EXPECT_EQ(Primenjene(*veza), ocekivane);
  EXPECT_EQ(Jedno(*veza, "SELECT vrednost FROM podesavanja WHERE kljuc = 'probni_kljuc'"), "da");
  // 14 + probni_kljuc = 15; the deleted seeds did not return, so only 062 ran.
  EXPECT_EQ(Jedno(*veza, "SELECT COUNT(*) FROM podesavanja"), "15");
  EXPECT_EQ(Jedno(*veza, "SELECT COUNT(*) FROM pdv_stope"), "0");
  // No run in this test after the first one may log a warning.
  for (const auto& z : log.Zapisi()) EXPECT_NE(z["level"], "WARN") << z.dump();
}

// Rejects .sql.bak, a name with no dot, an uppercase .SQL, .txt, and files inside a subdirectory
// that is itself named y.sql.
TEST_F(Migracije, SamoFajloviSaNastavkomSqlSePrimenjuju) {
  auto fsys = Folder("mix", {
                                {"001_prva.sql", "CREATE TABLE prva (a TEXT);"},
                                {"beleske.txt", "ovo nije SQL"},
                                {"002_druga.sql.bak", "ovo nije SQL"},
                                {"003_sql", "ovo nije SQL"},
                                {"004_treca.SQL", "ovo nije SQL"},
                            });
  // A directory whose name ends in .sql must be neither executed nor searched.
  fs::create_directories(koren_ / "mix" / "migrations" / "y.sql");
  Upisi(koren_ / "mix" / "migrations" / "y.sql" / "005_unutra.sql", "CREATE TABLE unutra (a TEXT);");

  auto baza = NovaBaza("baza");
  PokreniMigracije(*baza, *fsys);
  auto veza = baza->Pozajmi();
  EXPECT_EQ(Primenjene(*veza), std::vector<std::string>{"001_prva.sql"});
  // Only migracije and prva exist, so none of the other entries was run as SQL.
  EXPECT_EQ(Imena(*veza, "table"), (std::vector<std::string>{"migracije", "prva"}));
}

// Scripts run in name order, which is why their numbers have three digits.
TEST_F(Migracije, RedosledPoImenu) {
  // The files are listed out of order. If the runner sorted without zero padding, "10" would come
  // before "2", and the insert would fail for lack of t.
  auto fsys = Folder("red", {
                                {"010_b.sql", "INSERT INTO t (a) VALUES ('010');"},
                                {"002_a.sql", "INSERT INTO t (a) VALUES ('002');"},
                                {"001_t.sql", "CREATE TABLE t (n INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT);"},
                            });
  auto baza = NovaBaza("baza");
  PokreniMigracije(*baza, *fsys);
  // n is AUTOINCREMENT, so ordering by n gives insertion order, and "002,010" shows 002 ran before
  // 010.
  EXPECT_EQ(Jedno(*baza->Pozajmi(), "SELECT group_concat(a, ',') FROM (SELECT a FROM t ORDER BY n)"), "002,010");
}

TEST_F(Migracije, NeuspelaSkriptaNeOstavljaNistaISledeciPutSePonavlja) {
  struct Slucaj {
    std::string naziv;
    std::string skripta;
    std::string greska;  // part of SQLite's message
  };
  // Each failing script first creates nova and sometimes writes to t, so the checks below show
  // that these earlier statements were undone as well.
  const std::vector<Slucaj> slucajevi = {
      {"greska u izvrsavanju",
       "CREATE TABLE nova (a TEXT);\nINSERT INTO t (a) VALUES ('x');\nINSERT INTO nepostojeca VALUES (1);",
       "no such table: nepostojeca"},
      {"greska u sintaksi", "CREATE TABLE nova (a TEXT);\nALTER TABLE t ADD COLUMN b TEXT;\nOVO NIJE SQL;",
       "syntax error"},
      {"dupla kolona van ALTER TABLE", "CREATE TABLE nova (a TEXT);\nCREATE TABLE dupla (x TEXT, x TEXT);",
       "duplicate column name"},
      {"prekrsen strani kljuc",
       "CREATE TABLE nova (a TEXT);\nCREATE TABLE dete (t_id INTEGER REFERENCES t(id));\n"
       "INSERT INTO dete (t_id) VALUES (99);",
       "dete"},
  };
  for (const auto& s : slucajevi) {
    SCOPED_TRACE(s.naziv);
    // The element's index within slucajevi (f0, f1, ...) keeps each case's folder and database
    // apart.
    const std::string folder = "f" + std::to_string(&s - slucajevi.data());
    auto fsys = Folder(folder, {{"001_t.sql", "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT);"},
                                {"002_losa.sql", s.skripta}});
    auto baza = NovaBaza(folder);
    try {
      PokreniMigracije(*baza, *fsys);
      ADD_FAILURE() << "nema greške";
    } catch (const Greska& g) {
      std::string poruka = g.what();
      // The message must start with the runner's prefix and name the failing script; SQLite's own
      // text follows.
      EXPECT_TRUE(poruka.starts_with("kalmo: PokreniMigracije: izvršavanje 002_losa.sql: ")) << poruka;
      EXPECT_NE(poruka.find(s.greska), std::string::npos) << poruka;
    }
    {
      auto veza = baza->Pozajmi();
      // 001 stays recorded and 002 does not, so the next run retries 002.
      EXPECT_EQ(Primenjene(*veza), std::vector<std::string>{"001_t.sql"});
      EXPECT_EQ(Imena(*veza, "table"), (std::vector<std::string>{"migracije", "t"}));
      // The added column b from the syntax-error case must be gone.
      EXPECT_EQ(Kolone(*veza, "t"), (std::vector<std::string>{"id INTEGER PK", "a TEXT"}));
      // The row inserted into t in the first case must be gone.
      EXPECT_EQ(Jedno(*veza, "SELECT COUNT(*) FROM t"), "0");
      // The runner switches foreign keys off only for the script's own run.
      EXPECT_EQ(Jedno(*veza, "PRAGMA foreign_keys"), "1");
    }
    // Once the script is mended, the next start applies it.
    Upisi(koren_ / folder / "migrations" / "002_losa.sql", "CREATE TABLE nova (a TEXT);");
    PokreniMigracije(*baza, *fsys);
    EXPECT_EQ(Primenjene(*baza->Pozajmi()), (std::vector<std::string>{"001_t.sql", "002_losa.sql"}));
  }
}

// Each script first adds column a, which t already has, and then adds b. The runner must skip only
// the first statement, log one WARN record naming the script, and still run the rest.
TEST_F(Migracije, PostojecaKolonaSePreskaceAOstatakSkripteSeIzvrsava) {
  // The skipped statement in different dress: a comment before it, lower case and no COLUMN,
  // a ";" inside its default text.
  const std::vector<std::string> skripte = {
      "-- kolona a je vec tu\nALTER TABLE t ADD COLUMN a REAL NOT NULL DEFAULT 0;\nALTER TABLE t ADD COLUMN b TEXT;",
      "/* a */ alter  table t\n  add a text;\nALTER TABLE t ADD COLUMN b TEXT;",
      "ALTER TABLE t ADD COLUMN a TEXT DEFAULT 'x;y' ;ALTER TABLE t ADD COLUMN b TEXT;",
  };
  for (std::size_t i = 0; i < skripte.size(); ++i) {
    SCOPED_TRACE(skripte[i]);
    const std::string folder = "f" + std::to_string(i);
    auto fsys = Folder(folder, {{"001_t.sql", "CREATE TABLE t (a TEXT);"}, {"002_dodaj.sql", skripte[i]}});
    auto baza = NovaBaza(folder);
    UhvatiLog log;
    PokreniMigracije(*baza, *fsys);
    auto veza = baza->Pozajmi();
    EXPECT_EQ(Primenjene(*veza), (std::vector<std::string>{"001_t.sql", "002_dodaj.sql"}));
    // a stays TEXT, as 001 made it; the skipped REAL or 'x;y' definitions were not applied.
    EXPECT_EQ(Kolone(*veza, "t"), (std::vector<std::string>{"a TEXT", "b TEXT"}));
    auto zapisi = log.Zapisi();
    // Exactly one record: a second warning, or any other logged line, fails the test.
    ASSERT_EQ(zapisi.size(), 1u);
    EXPECT_EQ(zapisi[0]["level"], "WARN");
    EXPECT_EQ(zapisi[0]["msg"], "migracija: kolona već postoji, preskačemo");
    EXPECT_EQ(zapisi[0]["migracija"], "002_dodaj.sql");
  }
}

// A database whose article table already has the purchase price when script 036 comes.
TEST_F(Migracije, NabavnaCenaKojaVecPostojiNeZaustavljaMigracije) {
  auto baza = NovaBaza("baza");
  // Scripts 001 to 035, so 036_nabavna_cena_artikli.sql is the next one to run.
  PokreniMigracije(*baza, *Proizvodne("do035", 35));
  // Matches the column's expected definition, so after the run artikli must equal the expected
  // schema exactly.
  baza->Pozajmi()->exec("ALTER TABLE artikli ADD COLUMN nabavna_cena REAL NOT NULL DEFAULT 0");
  UhvatiLog log;
  PokreniMigracije(*baza, *Proizvodne("sve"));
  auto veza = baza->Pozajmi();
  EXPECT_EQ(Primenjene(*veza), kImenaSkripti);
  EXPECT_EQ(Kolone(*veza, "artikli"), OcekivanaSema()[1].kolone);
  auto zapisi = log.Zapisi();
  ASSERT_EQ(zapisi.size(), 1u);
  // The one warning names the script whose column was already present.
  EXPECT_EQ(zapisi[0]["migracija"], "036_nabavna_cena_artikli.sql");
}

// Rebuilding a table drops the old one; that must not fire the ON DELETE actions of the
// tables that point at it, nor lose links, nor reuse ids.
TEST_F(Migracije, PreuredjivanjeTabelaCuvaVezeIBrojaceIdova) {
  // 11 stops before nabavke exists (script 012), and 13 is after 013_ukloni_broj_nabavke, so the
  // later scripts that rebuild tables start from two different schemas.
  for (int prefiks : {11, 13}) {
    SCOPED_TRACE("baza od prvih " + std::to_string(prefiks) + " skripti");
    const std::string ime = "p" + std::to_string(prefiks);
    auto baza = NovaBaza(ime);
    PokreniMigracije(*baza, *Proizvodne(ime, prefiks));
    {
      auto veza = baza->Pozajmi();
      SQLite::Database& db = *veza;
      db.exec("INSERT INTO kategorije (id, naziv) VALUES (1, 'Diskovi')");
      db.exec("INSERT INTO artikli (id, kategorija_id, naziv) VALUES (1, 1, 'SSD'), (2, NULL, 'Kabl'), (3, NULL, 'X')");
      // Deleting the highest rows pushes the AUTOINCREMENT counters past the current maximum id:
      // artikli keeps 1 and 2 with the counter at 3, and klijenti keeps 1 with the counter at 2.
      db.exec("DELETE FROM artikli WHERE id = 3");
      db.exec("INSERT INTO dobavljaci (id, naziv) VALUES (1, 'Dobavljac')");
      db.exec("INSERT INTO artikal_dobavljac (artikal_id, dobavljac_id) VALUES (1, 1)");
      // Article 1 uses article 2 as a component, so both CASCADE references point at existing
      // rows.
      db.exec("INSERT INTO konfiguracije (artikal_id, komponenta_id) VALUES (1, 2)");
      db.exec("INSERT INTO klijenti (id, ime, prezime) VALUES (1, 'Ana', 'Anić'), (2, 'X', 'Y')");
      db.exec("DELETE FROM klijenti WHERE id = 2");
      db.exec("INSERT INTO prodajni_nalozi (id, klijent_id, broj_naloga) VALUES (1, 1, 'PR-2024-0001')");
      db.exec("INSERT INTO stavke_prodaje (nalog_id, artikal_id, cena_po_komadu, ukupno) VALUES (1, 1, 10, 10)");
      db.exec("INSERT INTO servisni_nalozi (id, klijent_id, broj_naloga, uredjaj, opis_kvara) "
              "VALUES (1, 1, 'SN-2024-0001', 'Laptop', 'Ne pali')");
      // nabavke and stavke_nabavke exist only once script 012 has run.
      if (prefiks >= 12) {
        db.exec("INSERT INTO nabavke (id, dobavljac_id) VALUES (1, 1), (2, 1)");
        db.exec("DELETE FROM nabavke WHERE id = 2");
        db.exec("INSERT INTO stavke_nabavke (nabavka_id, artikal_id, cena_po_komadu, ukupno) VALUES (1, 2, 5, 5)");
      }
    }
    PokreniMigracije(*baza, *Proizvodne(ime + "_sve"));
    auto veza = baza->Pozajmi();
    SQLite::Database& db = *veza;
    // Still 1: rebuilding klijenti must not set these references to NULL.
    EXPECT_EQ(Jedno(db, "SELECT klijent_id FROM prodajni_nalozi WHERE id = 1"), "1");
    EXPECT_EQ(Jedno(db, "SELECT klijent_id FROM servisni_nalozi WHERE id = 1"), "1");
    EXPECT_EQ(Jedno(db, "SELECT kategorija_id FROM artikli WHERE id = 1"), "1");
    // A rebuild that fired CASCADE would have removed these child rows.
    EXPECT_EQ(Jedno(db, "SELECT COUNT(*) FROM stavke_prodaje WHERE artikal_id = 1"), "1");
    EXPECT_EQ(Jedno(db, "SELECT COUNT(*) FROM artikal_dobavljac"), "1");
    EXPECT_EQ(Jedno(db, "SELECT COUNT(*) FROM konfiguracije"), "1");
    EXPECT_EQ(Jedno(db, "PRAGMA foreign_key_check"), "<nema redova>");
    db.exec("INSERT INTO artikli (naziv) VALUES ('Novi')");
    // 4 comes from the preserved counter; a rebuilt table without AUTOINCREMENT history would hand
    // out MAX(id) + 1 = 3.
    EXPECT_EQ(Jedno(db, "SELECT MAX(id) FROM artikli"), "4");
    db.exec("INSERT INTO klijenti (ime) VALUES ('Novi')");
    // The same for klijenti: counter 2, so the next id is 3 and not 2.
    EXPECT_EQ(Jedno(db, "SELECT MAX(id) FROM klijenti"), "3");
    if (prefiks >= 12) {
      EXPECT_EQ(Jedno(db, "SELECT COUNT(*) FROM stavke_nabavke WHERE nabavka_id = 1"), "1");
      db.exec("INSERT INTO nabavke (dobavljac_id) VALUES (1)");
      // nabavke had rows 1 and 2 with 2 deleted, so a kept counter gives 3.
      EXPECT_EQ(Jedno(db, "SELECT MAX(id) FROM nabavke"), "3");
    }
  }
}

TEST_F(Migracije, SifraKategorijeIzNaziva) {
  struct Slucaj {
    std::string naziv;
    std::optional<std::string> kod;
    std::string ocekivano;
  };
  // Expected code: the given kod when it is non-empty; otherwise the name without spaces, cut to
  // four characters and uppercased. upper() here changes only ASCII letters, hence "čELI". Short
  // names stay whole ("RAM"), and an empty name gives NULL.
  const std::vector<Slucaj> slucajevi = {
      {"Matične ploče", std::nullopt, "MATI"},
      {"Monitori", "MON", "MON"},
      {"Hard diskovi", "", "HARD"},
      {"čelik i kablovi", std::nullopt, "čELI"},
      {"a b c d e", std::nullopt, "ABCD"},
      {"Ram", std::nullopt, "RAM"},
      {"", std::nullopt, "<NULL>"},
  };
  auto baza = NovaBaza("baza");
  // Stops after 060, so kategorije already has kod but the backfill script 061 has not run.
  PokreniMigracije(*baza, *Proizvodne("do060", 60));
  {
    auto veza = baza->Pozajmi();
    for (std::size_t i = 0; i < slucajevi.size(); ++i) {
      SQLite::Statement st(*veza, "INSERT INTO kategorije (id, naziv, kod) VALUES (?, ?, ?)");
      st.bind(1, static_cast<int64_t>(i + 1));
      st.bind(2, slucajevi[i].naziv);
      // An unbound parameter is NULL in SQLite, which is how the nullopt cases store a missing
      // kod.
      if (slucajevi[i].kod) st.bind(3, *slucajevi[i].kod);
      st.exec();
    }
  }
  // Runs only 061, the one script not yet recorded.
  PokreniMigracije(*baza, *Proizvodne("sve"));
  auto veza = baza->Pozajmi();
  for (std::size_t i = 0; i < slucajevi.size(); ++i) {
    EXPECT_EQ(Jedno(*veza, "SELECT kod FROM kategorije WHERE id = " + std::to_string(i + 1)), slucajevi[i].ocekivano)
        << slucajevi[i].naziv;
  }
}

// ---------------------------------------------------------------------------------------------
// The migrated schema at work.

class MigriranaBaza : public Migracije {
 protected:
  // The base SetUp must come first, since it creates koren_, where NovaBaza puts the file.
  void SetUp() override {
    Migracije::SetUp();
    baza_ = NovaBaza("baza");
    PokreniMigracije(*baza_, *res::Ugradjeni());
    // The connection is held in an optional so TearDown can release it before the database it was
    // borrowed from.
    veza_.emplace(baza_->Pozajmi());
  }
  void TearDown() override {
    // The order matters: connection first, then database, then the base TearDown deletes the
    // files.
    veza_.reset();
    baza_.reset();
    Migracije::TearDown();
  }
  // Dereferences the optional and then the borrowed connection.
  SQLite::Database& db() { return **veza_; }
  void Izvrsi(const std::string& sql) { db().exec(sql); }
  // Uses Jedno's formatting, so NULL reads "<NULL>" and no rows reads "<nema redova>".
  std::string Vrednost(const std::string& sql) { return Jedno(db(), sql); }

  BazaPtr baza_;
  std::optional<Veza> veza_;
};

TEST_F(MigriranaBaza, SifraIBarkodSuJedinstveniSamoKadaPostoje) {
  // Both partial unique indexes are checked the same way, each pass inside a Transakcija that ends
  // with the pass.
  for (std::string kolona : {"sifra", "barkod"}) {
    SCOPED_TRACE(kolona);
    // The barkod pass expects two NULL rows, which holds only if the sifra pass's rows are gone
    // when tx leaves scope.
    Transakcija tx(db());
    Izvrsi("INSERT INTO artikli (naziv) VALUES ('a'), ('b')");
    // '' is a value, not NULL, so it counts towards uniqueness; only NULL rows are exempt.
    Izvrsi("INSERT INTO artikli (naziv, " + kolona + ") VALUES ('c', 'A-0001'), ('d', 'A-0002'), ('e', '')");
    // 2 = rows a and b, which got no value in this column.
    EXPECT_EQ(Vrednost("SELECT COUNT(*) FROM artikli WHERE " + kolona + " IS NULL"), "2");
    // Both a repeated code and a second empty string must be rejected.
    for (std::string dupla : {"A-0001", ""}) {
      try {
        Izvrsi("INSERT INTO artikli (naziv, " + kolona + ") VALUES ('f', '" + dupla + "')");
        ADD_FAILURE() << "dupla vrednost '" << dupla << "' primljena";
      } catch (const SQLite::Exception& e) {
        // SQLite names the violated column as table.column in this message.
        EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed: artikli." + kolona), std::string::npos)
            << e.what();
      }
    }
  }
}

TEST_F(MigriranaBaza, JavniTokenJeJedinstvenAViseNalogaMozeBitiBezNjega) {
  // Two orders with no token show that NULL tokens do not collide.
  Izvrsi("INSERT INTO servisni_nalozi (broj_naloga, uredjaj, opis_kvara) VALUES ('SN-1', 'a', 'b'), ('SN-2', 'a', 'b')");
  Izvrsi("INSERT INTO servisni_nalozi (broj_naloga, uredjaj, opis_kvara, javni_token) VALUES ('SN-3', 'a', 'b', 't')");
  EXPECT_THROW(Izvrsi("INSERT INTO servisni_nalozi (broj_naloga, uredjaj, opis_kvara, javni_token) "
                      "VALUES ('SN-4', 'a', 'b', 't')"),
               SQLite::Exception);
  // broj_naloga has its own UNIQUE constraint, so SN-1 a second time fails as well.
  EXPECT_THROW(Izvrsi("INSERT INTO servisni_nalozi (broj_naloga, uredjaj, opis_kvara) VALUES ('SN-1', 'a', 'b')"),
               SQLite::Exception);
}

TEST_F(MigriranaBaza, ProveraDozvoljenihVrednosti) {
  // Parent rows that the magacinske_promene and servisni_delovi cases reference.
  Izvrsi("INSERT INTO artikli (id, naziv) VALUES (1, 'SSD')");
  Izvrsi("INSERT INTO servisni_nalozi (id, broj_naloga, uredjaj, opis_kvara) VALUES (1, 'SN-1', 'a', 'b')");
  struct Slucaj {
    std::string sql;
    bool prolazi;
  };
  const std::vector<Slucaj> slucajevi = {
      {"INSERT INTO klijenti (ime, tip) VALUES ('A', 'pravno')", true},
      {"INSERT INTO klijenti (ime, tip) VALUES ('A', 'firma')", false},
      {"INSERT INTO prodajni_nalozi (broj_naloga, nacin_placanja) VALUES ('PR-1', 'prenos')", true},
      {"INSERT INTO prodajni_nalozi (broj_naloga, nacin_placanja) VALUES ('PR-2', 'cek')", false},
      {"INSERT INTO magacinske_promene (artikal_id, tip_promene, referentni_id, promena_kolicine, stanje_pre, "
       "stanje_posle) VALUES (1, 'korekcija', 0, 1, 0, 1)",
       true},
      {"INSERT INTO magacinske_promene (artikal_id, tip_promene, referentni_id, promena_kolicine, stanje_pre, "
       "stanje_posle) VALUES (1, 'kradja', 0, 1, 0, 1)",
       false},
      {"INSERT INTO servisni_delovi (nalog_id, artikal_id, kolicina, cena_komada) VALUES (1, 1, 1, 5)", true},
      {"INSERT INTO servisni_delovi (nalog_id, artikal_id, kolicina, cena_komada) VALUES (1, 1, 0, 5)", false},
  };
  for (const auto& s : slucajevi) {
    SCOPED_TRACE(s.sql);
    // Accepted inserts stay in the database; the last check reads them back.
    if (s.prolazi) {
      EXPECT_NO_THROW(Izvrsi(s.sql));
    } else {
      try {
        Izvrsi(s.sql);
        ADD_FAILURE() << "primljeno";
      } catch (const SQLite::Exception& e) {
        // A rejection must come from a CHECK constraint, not from NOT NULL or a foreign key.
        EXPECT_NE(std::string(e.what()).find("CHECK constraint failed"), std::string::npos) << e.what();
      }
    }
  }
  // Both scalar subqueries must find exactly one row, so each rejected insert left nothing behind.
  EXPECT_EQ(Vrednost("SELECT tip || '/' || (SELECT nacin_placanja FROM prodajni_nalozi) FROM klijenti"),
            "pravno/prenos");
}

TEST_F(MigriranaBaza, BrisanjeKlijentaOstavljaNalogeBezKlijenta) {
  Izvrsi("INSERT INTO klijenti (id, ime) VALUES (1, 'Ana')");
  Izvrsi("INSERT INTO prodajni_nalozi (id, klijent_id, broj_naloga) VALUES (1, 1, 'PR-1')");
  Izvrsi("INSERT INTO servisni_nalozi (id, klijent_id, broj_naloga, uredjaj, opis_kvara) VALUES (1, 1, 'SN-1', 'a', 'b')");
  // Both orders reference klijenti with ON DELETE SET NULL.
  Izvrsi("DELETE FROM klijenti WHERE id = 1");
  EXPECT_EQ(Vrednost("SELECT klijent_id FROM prodajni_nalozi WHERE id = 1"), "<NULL>");
  EXPECT_EQ(Vrednost("SELECT klijent_id FROM servisni_nalozi WHERE id = 1"), "<NULL>");
}

TEST_F(MigriranaBaza, ArtikalUUpotrebiSeNeBrise) {
  Izvrsi("INSERT INTO artikli (id, naziv) VALUES (1, 'SSD'), (2, 'Kabl')");
  Izvrsi("INSERT INTO prodajni_nalozi (id, broj_naloga) VALUES (1, 'PR-1')");
  Izvrsi("INSERT INTO nabavke (id) VALUES (1)");
  Izvrsi("INSERT INTO servisni_nalozi (id, broj_naloga, uredjaj, opis_kvara) VALUES (1, 'SN-1', 'a', 'b')");
  // Each insert references article 1 through a RESTRICT key.
  const std::vector<std::string> upotrebe = {
      "INSERT INTO stavke_prodaje (nalog_id, artikal_id, cena_po_komadu, ukupno) VALUES (1, 1, 1, 1)",
      "INSERT INTO stavke_nabavke (nabavka_id, artikal_id, cena_po_komadu, ukupno) VALUES (1, 1, 1, 1)",
      "INSERT INTO servisni_delovi (nalog_id, artikal_id, cena_komada) VALUES (1, 1, 1)",
      "INSERT INTO magacinske_promene (artikal_id, tip_promene, referentni_id, promena_kolicine, stanje_pre, "
      "stanje_posle) VALUES (1, 'korekcija', 0, 1, 0, 1)",
  };
  for (const auto& upotreba : upotrebe) {
    SCOPED_TRACE(upotreba);
    // Each use is undone with tx at the end of its pass; the delete of article 1 after the loop
    // succeeds only if none is left.
    Transakcija tx(db());
    Izvrsi(upotreba);
    try {
      Izvrsi("DELETE FROM artikli WHERE id = 1");
      ADD_FAILURE() << "artikal obrisan";
    } catch (const SQLite::Exception& e) {
      EXPECT_NE(std::string(e.what()).find("FOREIGN KEY constraint failed"), std::string::npos) << e.what();
    }
    // The failed delete left the article in place.
    EXPECT_EQ(Vrednost("SELECT COUNT(*) FROM artikli WHERE id = 1"), "1");
  }

  // Price history, supplier links and configurations go with the article.
  Izvrsi("INSERT INTO dobavljaci (id, naziv) VALUES (1, 'D')");
  Izvrsi("INSERT INTO artikal_dobavljac (artikal_id, dobavljac_id) VALUES (1, 1)");
  // Article 1 appears as both the configured article and a component, so both CASCADE keys take
  // part.
  Izvrsi("INSERT INTO konfiguracije (artikal_id, komponenta_id) VALUES (1, 2), (2, 1)");
  Izvrsi("INSERT INTO nivelacije (artikal_id, stara_cena, nova_cena, datum) VALUES (1, 1, 2, '2024-01-01')");
  Izvrsi("DELETE FROM artikli WHERE id = 1");
  // All three kinds of dependent row are removed together with article 1.
  EXPECT_EQ(Vrednost("SELECT (SELECT COUNT(*) FROM artikal_dobavljac) + (SELECT COUNT(*) FROM konfiguracije) + "
                     "(SELECT COUNT(*) FROM nivelacije)"),
            "0");
}

TEST_F(MigriranaBaza, BrisanjeKorisnika) {
  Izvrsi("INSERT INTO korisnici (id, korisnicko_ime, lozinka_hash) VALUES (1, 'ana', 'h'), (2, 'ivan', 'h')");
  Izvrsi("INSERT INTO artikli (id, naziv) VALUES (1, 'SSD')");
  // Both users get a row in every dependent table, so a delete that wrongly reached user 2's rows
  // would be noticed.
  for (int k : {1, 2}) {
    std::string id = std::to_string(k);
    // token and credential_id are UNIQUE, hence t1/t2 and c1/c2.
    Izvrsi("INSERT INTO sesije (korisnik_id, token, datum_isteka) VALUES (" + id + ", 't" + id + "', '2030-01-01')");
    Izvrsi("INSERT INTO rezervni_kodovi (korisnik_id, kod_hash) VALUES (" + id + ", 'h')");
    Izvrsi("INSERT INTO webauthn_kredencijali (korisnik_id, credential_id, public_key) VALUES (" + id + ", 'c" + id +
           "', x'00')");
    Izvrsi("INSERT INTO login_istorija (korisnik_id) VALUES (" + id + ")");
    Izvrsi("INSERT INTO podsetnici (naslov, datum_podsecanja, korisnik_id) VALUES ('p', '2030-01-01', " + id + ")");
    Izvrsi("INSERT INTO magacinske_promene (artikal_id, tip_promene, referentni_id, promena_kolicine, stanje_pre, "
           "stanje_posle, korisnik_id) VALUES (1, 'korekcija', 0, 1, 0, 1, " + id + ")");
    Izvrsi("INSERT INTO nivelacije (artikal_id, stara_cena, nova_cena, datum, korisnik_id) "
           "VALUES (1, 1, 2, '2024-01-01', " + id + ")");
    Izvrsi("INSERT INTO servisni_nalozi (broj_naloga, uredjaj, opis_kvara, tehnicar_id) VALUES ('SN-" + id +
           "', 'a', 'b', " + id + ")");
  }
  // Tables with CASCADE lose user 1's rows; tables with SET NULL keep them with a NULL reference.
  Izvrsi("DELETE FROM korisnici WHERE id = 1");

  struct Ocekivano {
    std::string tabela, kolona;
    std::string broj;  // rows left, and rows still pointing at the other user
  };
  const std::vector<Ocekivano> ocekivano = {
      {"sesije", "korisnik_id", "1/1"},
      {"rezervni_kodovi", "korisnik_id", "1/1"},
      {"webauthn_kredencijali", "korisnik_id", "1/1"},
      {"login_istorija", "korisnik_id", "2/1"},
      {"podsetnici", "korisnik_id", "2/1"},
      {"magacinske_promene", "korisnik_id", "2/1"},
      {"nivelacije", "korisnik_id", "2/1"},
      {"servisni_nalozi", "tehnicar_id", "2/1"},
  };
  for (const auto& o : ocekivano) {
    // COUNT(col) skips NULLs. For login_istorija, 2 rows remain and one has a NULL reference,
    // giving "2/1"; for sesije only user 2's row remains, giving "1/1".
    EXPECT_EQ(Vrednost("SELECT COUNT(*) || '/' || COUNT(" + o.kolona + ") FROM " + o.tabela), o.broj) << o.tabela;
    // No row may still reference the deleted user.
    EXPECT_EQ(Vrednost("SELECT COUNT(*) FROM " + o.tabela + " WHERE " + o.kolona + " = 1"), "0") << o.tabela;
  }
}

TEST_F(MigriranaBaza, PrikazKlijenta) {
  struct Slucaj {
    std::optional<std::string> ime, prezime, firma;
    std::string naziv;
  };
  // Expected naziv: a non-empty company name wins; otherwise ime and prezime joined by one space
  // and trimmed. Missing parts are left out, and an all-NULL or all-empty client gives "".
  const std::vector<Slucaj> slucajevi = {
      {"Petar", "Petrović", std::nullopt, "Petar Petrović"},
      {std::nullopt, "Petrović", std::nullopt, "Petrović"},
      {"Petar", std::nullopt, std::nullopt, "Petar"},
      {"Petar", "Petrović", "Servis d.o.o.", "Servis d.o.o."},
      {std::nullopt, std::nullopt, "Servis d.o.o.", "Servis d.o.o."},
      {"Petar", "Petrović", "", "Petar Petrović"},
      {" Ana ", std::nullopt, std::nullopt, "Ana"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"", "", "", ""},
  };
  for (std::size_t i = 0; i < slucajevi.size(); ++i) {
    const auto& s = slucajevi[i];
    // Unbound optional parts are stored as NULL.
    SQLite::Statement st(db(), "INSERT INTO klijenti (id, ime, prezime, naziv_firme) VALUES (?, ?, ?, ?)");
    st.bind(1, static_cast<int64_t>(i + 1));
    if (s.ime) st.bind(2, *s.ime);
    if (s.prezime) st.bind(3, *s.prezime);
    if (s.firma) st.bind(4, *s.firma);
    st.exec();
  }
  // Every client must appear in the view, including those with nothing to show.
  EXPECT_EQ(Vrednost("SELECT COUNT(*) FROM klijent_prikaz"), std::to_string(slucajevi.size()));
  // Each client's naziv is looked up by id in the view and compared with the expected text for its
  // case.
  for (std::size_t i = 0; i < slucajevi.size(); ++i) {
    EXPECT_EQ(Vrednost("SELECT naziv FROM klijent_prikaz WHERE id = " + std::to_string(i + 1)), slucajevi[i].naziv)
        << "slučaj " << i;
  }
}

}  // namespace
}  // namespace kalmo::sqlite
