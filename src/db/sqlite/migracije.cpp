#include "db/sqlite/migracije.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "log/log.h"
#include "model/greska.h"

namespace kalmo::sqlite {

namespace {

bool JeSkript(const res::Unos& u) {
  if (u.folder) return false;
  auto tacka = u.ime.rfind('.');
  return tacka != std::string::npos && u.ime.substr(tacka + 1) == "sql";
}

std::string Velika(std::string_view s) {
  std::string v;
  for (char c : s) v += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return v;
}

// Skips the blanks and SQL comments that precede a statement in the script text.
std::string_view BezUvoda(std::string_view sql) {
  for (;;) {
    std::size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    sql.remove_prefix(i);
    if (sql.starts_with("--")) {
      auto kraj = sql.find('\n');
      sql.remove_prefix(kraj == std::string_view::npos ? sql.size() : kraj + 1);
    } else if (sql.starts_with("/*")) {
      auto kraj = sql.find("*/", 2);
      sql.remove_prefix(kraj == std::string_view::npos ? sql.size() : kraj + 2);
    } else {
      return sql;
    }
  }
}

// "ALTER TABLE x ADD [COLUMN] …", whatever the spacing, letter case and leading comments.
bool DodajeKolonu(std::string_view sql) {
  std::string v = Velika(BezUvoda(sql));
  std::string sazeto;
  for (char c : v) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!sazeto.empty() && sazeto.back() != ' ') sazeto += ' ';
    } else {
      sazeto += c;
    }
  }
  return sazeto.rfind("ALTER TABLE ", 0) == 0 && sazeto.find(" ADD ") != std::string::npos;
}

// The end of the statement that begins at pocetak: just past the first ";" that completes it
// (strings, quoted names and comments taken into account), or the end of the text. Needed
// because SQLite stops reading at the token where preparing failed, in mid-statement.
const char* KrajNaredbe(const char* pocetak) {
  std::string_view ostatak(pocetak);
  std::string deo;
  for (std::size_t i = ostatak.find(';'); i != std::string_view::npos; i = ostatak.find(';', i + 1)) {
    deo.assign(ostatak.substr(0, i + 1));
    if (sqlite3_complete(deo.c_str())) return pocetak + i + 1;
  }
  return pocetak + ostatak.size();
}

// Runs the statements of a script one by one. Returns normally when all ran (or were skipped
// as existing columns); throws with SQLite's message otherwise.
void IzvrsiSkript(sqlite3* db, const std::string& tekst, const std::string& ime) {
  const char* ostatak = tekst.c_str();
  while (*ostatak != '\0') {
    sqlite3_stmt* st = nullptr;
    const char* sledeci = nullptr;
    int rc = sqlite3_prepare_v2(db, ostatak, -1, &st, &sledeci);
    if (rc == SQLITE_OK && st != nullptr) {
      do {
        rc = sqlite3_step(st);
      } while (rc == SQLITE_ROW);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    std::string poruka = rc == SQLITE_OK ? std::string() : std::string(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
      sledeci = KrajNaredbe(ostatak);
      std::string_view naredba(ostatak, static_cast<std::size_t>(sledeci - ostatak));
      if (poruka.find("duplicate column name") != std::string::npos && DodajeKolonu(naredba)) {
        log::Warn("migracija: kolona već postoji, preskačemo", {{"migracija", ime}, {"error", poruka}});
      } else {
        throw Greska(poruka);
      }
    } else if (sledeci == nullptr || sledeci == ostatak) {
      break;  // nothing left that SQLite could read
    }
    ostatak = sledeci;
  }
}

void ProveriStraneKljuceve(SQLite::Database& db) {
  SQLite::Statement st(db, "PRAGMA foreign_key_check");
  if (st.executeStep()) {
    throw Greska("strani ključ prekršen u tabeli " + st.getColumn(0).getString() + " (red " +
                 st.getColumn(1).getString() + ", roditelj " + st.getColumn(2).getString() + ")");
  }
}

// Foreign keys can only be switched outside a transaction; they come back on whatever happens.
class BezStranihKljuceva {
 public:
  explicit BezStranihKljuceva(SQLite::Database& db) : db_(db) { db_.exec("PRAGMA foreign_keys = OFF"); }
  ~BezStranihKljuceva() { sqlite3_exec(db_.getHandle(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr); }

 private:
  SQLite::Database& db_;
};

}  // namespace

void PokreniMigracije(Baza& baza, const res::FajlSistem& fs) {
  const std::string p = "kalmo: PokreniMigracije";
  auto veza = baza.Pozajmi();
  SQLite::Database& db = *veza;
  try {
    db.exec(
        "CREATE TABLE IF NOT EXISTS migracije ("
        "naziv TEXT PRIMARY KEY, "
        "datum_izvrsavanja DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP)");
  } catch (...) {
    Omotaj(p + ": kreiranje tabele");
  }

  std::vector<res::Unos> unosi;
  try {
    unosi = fs.Lista("migrations");
  } catch (...) {
    Omotaj(p + ": čitanje foldera");
  }
  std::sort(unosi.begin(), unosi.end(), [](const res::Unos& a, const res::Unos& b) { return a.ime < b.ime; });

  for (const auto& u : unosi) {
    if (!JeSkript(u)) continue;
    try {
      SQLite::Statement st(db, "SELECT COUNT(*) FROM migracije WHERE naziv = ?");
      st.bind(1, u.ime);
      st.executeStep();
      if (st.getColumn(0).getInt64() > 0) continue;
    } catch (...) {
      Omotaj(p + ": provera " + u.ime);
    }

    auto tekst = fs.Procitaj("migrations/" + u.ime);
    if (!tekst) throw Greska(p + ": čitanje " + u.ime + ": fajl nije dostupan");

    BezStranihKljuceva bez(db);
    Transakcija tx(db, Transakcija::Vrsta::Pisanje);
    try {
      IzvrsiSkript(db.getHandle(), *tekst, u.ime);
      ProveriStraneKljuceve(db);
    } catch (...) {
      Omotaj(p + ": izvršavanje " + u.ime);
    }
    try {
      SQLite::Statement upis(db, "INSERT INTO migracije (naziv) VALUES (?)");
      upis.bind(1, u.ime);
      upis.exec();
      tx.Potvrdi();
    } catch (...) {
      Omotaj(p + ": upis " + u.ime);
    }
  }
}

}  // namespace kalmo::sqlite
