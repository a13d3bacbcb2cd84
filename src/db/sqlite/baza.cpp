#include "db/sqlite/baza.h"

#include <sqlite3.h>

#include <utility>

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

Naredba::Naredba(Naredba&& o) noexcept
    : st_(std::exchange(o.st_, nullptr)), zauzeta_(std::exchange(o.zauzeta_, nullptr)), vlastita_(std::move(o.vlastita_)) {}

Naredba::~Naredba() {
  if (st_ == nullptr) return;
  if (zauzeta_ != nullptr) {
    // Its result code repeats the statement's last error, which the borrower has already seen.
    st_->tryReset();
    try {
      st_->clearBindings();  // cannot fail: SQLite's clear_bindings always succeeds
    } catch (...) {
    }
    *zauzeta_ = false;
  }
}

Naredba Pripremi(Konekcija& k, std::string_view sql) {
  auto it = k.naredbe.find(sql);
  if (it == k.naredbe.end()) {
    if (k.naredbe.size() >= Konekcija::kNajviseNaredbi) return Pripremi(*k.db, sql);
    auto st = std::make_unique<SQLite::Statement>(*k.db, std::string(sql));
    it = k.naredbe.emplace(std::string(sql), Konekcija::Pripremljena{std::move(st), false}).first;
  }
  auto& p = it->second;
  if (p.zauzeta) return Pripremi(*k.db, sql);
  p.zauzeta = true;
  return Naredba(p.st.get(), &p.zauzeta);
}

Naredba Pripremi(SQLite::Database& db, std::string_view sql) {
  return Naredba(std::make_unique<SQLite::Statement>(db, std::string(sql)));
}

Veza::Veza(std::shared_ptr<Baza> baza, std::unique_ptr<Konekcija> k) : baza_(std::move(baza)), k_(std::move(k)) {}

Veza::~Veza() {
  if (baza_ && k_) baza_->Vrati(std::move(k_));
}

std::unique_ptr<Konekcija> Baza::NovaVeza() {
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
  return std::make_unique<Konekcija>(std::move(db));
}

Veza Baza::Pozajmi() {
  {
    std::lock_guard lock(mu_);
    if (!slobodne_.empty()) {
      auto k = std::move(slobodne_.back());
      slobodne_.pop_back();
      return Veza(shared_from_this(), std::move(k));
    }
  }
  return Veza(shared_from_this(), NovaVeza());
}

void Baza::Vrati(std::unique_ptr<Konekcija> k) {
  // A connection left inside a transaction (an exception between BEGIN and the guard)
  // must not carry it to the next borrower.
  if (!sqlite3_get_autocommit(k->db->getHandle())) {
    sqlite3_exec(k->db->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::unique_ptr<Konekcija> zatvori;
  std::lock_guard lock(mu_);
  if (zatvorena_ || slobodne_.size() >= kNajviseSlobodnih) {
    zatvori = std::move(k);  // closed after the lock is released
    return;
  }
  slobodne_.push_back(std::move(k));
}

void Baza::Zatvori() {
  std::vector<std::unique_ptr<Konekcija>> stare;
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

Naredba Transakcija::Pripremi(std::string_view sql) const {
  return veza_ ? veza_->Pripremi(sql) : sqlite::Pripremi(*db_, sql);
}

void Transakcija::Pocni(Vrsta vrsta) {
  Pripremi(vrsta == Vrsta::Pisanje ? "BEGIN IMMEDIATE" : "BEGIN")->exec();
  otvorena_ = true;
}

void Transakcija::Potvrdi() {
  Pripremi("COMMIT")->exec();
  otvorena_ = false;
}

Transakcija::~Transakcija() {
  if (otvorena_) {
    // Errors are ignored: if SQLite already rolled back, there is nothing left to undo.
    sqlite3_exec(db_->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace kalmo::sqlite
