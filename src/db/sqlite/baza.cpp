#include "db/sqlite/baza.h"

#include <sqlite3.h>

#include "model/greska.h"

namespace kalmo::sqlite {

namespace {

// Applied in this order to every connection. WAL is a property of the file and persists;
// the others hold per connection.
constexpr const char* kPodesavanja[] = {
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA cache_size = 10000",
    "PRAGMA foreign_keys = ON",
};

// Idle connections kept for reuse; more may be open while many requests run.
constexpr std::size_t kNajviseSlobodnih = 16;

}  // namespace

Veza::Veza(std::shared_ptr<Baza> baza, std::unique_ptr<SQLite::Database> db)
    : baza_(std::move(baza)), db_(std::move(db)) {}

Veza::~Veza() {
  if (baza_ && db_) baza_->Vrati(std::move(db_));
}

std::unique_ptr<SQLite::Database> Baza::NovaVeza() {
  std::unique_ptr<SQLite::Database> db;
  try {
    db = std::make_unique<SQLite::Database>(putanja_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
                                            kCekanjeMs);
  } catch (...) {
    Omotaj("kalmo: OtvoriDB");
  }
  for (const char* naredba : kPodesavanja) {
    try {
      // journal_mode answers with a row; executing it as a query works for all four.
      SQLite::Statement st(*db, naredba);
      while (st.executeStep()) {
      }
    } catch (...) {
      Omotaj(std::string("kalmo: OtvoriDB: ") + naredba);
    }
  }
  return db;
}

Veza Baza::Pozajmi() {
  {
    std::lock_guard lock(mu_);
    if (!slobodne_.empty()) {
      auto db = std::move(slobodne_.back());
      slobodne_.pop_back();
      return Veza(shared_from_this(), std::move(db));
    }
  }
  return Veza(shared_from_this(), NovaVeza());
}

void Baza::Vrati(std::unique_ptr<SQLite::Database> db) {
  // A connection left inside a transaction (an exception between BEGIN and the guard)
  // must not carry it to the next borrower.
  if (!sqlite3_get_autocommit(db->getHandle())) {
    sqlite3_exec(db->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::unique_ptr<SQLite::Database> zatvori;
  std::lock_guard lock(mu_);
  if (zatvorena_ || slobodne_.size() >= kNajviseSlobodnih) {
    zatvori = std::move(db);  // closed after the lock is released
    return;
  }
  slobodne_.push_back(std::move(db));
}

void Baza::Zatvori() {
  std::vector<std::unique_ptr<SQLite::Database>> stare;
  std::lock_guard lock(mu_);
  zatvorena_ = true;
  stare.swap(slobodne_);
}

BazaPtr OtvoriDB(const std::string& putanja) {
  BazaPtr baza(new Baza(putanja));
  // The first connection proves the path and the settings, and stays in the pool.
  baza->Vrati(baza->NovaVeza());
  return baza;
}

Transakcija::Transakcija(Baza& baza, Vrsta vrsta) : veza_(std::make_unique<Veza>(baza.Pozajmi())), db_(&veza_->db()) {
  Pocni(vrsta);
}

Transakcija::Transakcija(SQLite::Database& db, Vrsta vrsta) : db_(&db) { Pocni(vrsta); }

void Transakcija::Pocni(Vrsta vrsta) {
  db_->exec(vrsta == Vrsta::Pisanje ? "BEGIN IMMEDIATE" : "BEGIN");
  otvorena_ = true;
}

void Transakcija::Potvrdi() {
  db_->exec("COMMIT");
  otvorena_ = false;
}

Transakcija::~Transakcija() {
  if (otvorena_) {
    // Errors are ignored: if SQLite already rolled back, there is nothing left to undo.
    sqlite3_exec(db_->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace kalmo::sqlite
