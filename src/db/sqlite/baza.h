#pragma once
// The database handle: a pool of SQLite connections to one file, each opened with the same
// settings, safe to share between threads, and transactions that roll back unless committed.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kalmo::sqlite {

class Baza;

// A connection borrowed from the pool; it goes back when this object is destroyed.
class Veza {
 public:
  Veza(Veza&&) noexcept = default;
  Veza& operator=(Veza&&) noexcept = delete;
  ~Veza();
  SQLite::Database& operator*() const { return *db_; }
  SQLite::Database* operator->() const { return db_.get(); }
  SQLite::Database& db() const { return *db_; }

 private:
  friend class Baza;
  Veza(std::shared_ptr<Baza> baza, std::unique_ptr<SQLite::Database> db);
  std::shared_ptr<Baza> baza_;
  std::unique_ptr<SQLite::Database> db_;
};

class Baza : public std::enable_shared_from_this<Baza> {
 public:
  // Milliseconds a connection waits for another writer before giving up with "database is locked".
  static constexpr int kCekanjeMs = 5000;

  const std::string& Putanja() const { return putanja_; }
  Veza Pozajmi();
  // Closes the idle connections and stops keeping returned ones (a closed handle is never used
  // again: a restore opens a new one).
  void Zatvori();

 private:
  friend std::shared_ptr<Baza> OtvoriDB(const std::string& putanja);
  friend class Veza;
  explicit Baza(std::string putanja) : putanja_(std::move(putanja)) {}
  std::unique_ptr<SQLite::Database> NovaVeza();
  void Vrati(std::unique_ptr<SQLite::Database> db);

  std::string putanja_;
  std::mutex mu_;
  std::vector<std::unique_ptr<SQLite::Database>> slobodne_;
  bool zatvorena_ = false;
};

using BazaPtr = std::shared_ptr<Baza>;

// Opens (creating when missing) the database file and checks that a first connection takes
// the settings; throws Greska "kalmo: OtvoriDB: …".
BazaPtr OtvoriDB(const std::string& putanja);

// A transaction on one connection. A writing transaction begins IMMEDIATE, so it takes the
// write lock at once and a concurrent writer waits on the busy timeout instead of failing
// half-way; a reading one begins DEFERRED. The destructor rolls back unless Potvrdi ran.
class Transakcija {
 public:
  enum class Vrsta { Citanje, Pisanje };
  explicit Transakcija(Baza& baza, Vrsta vrsta = Vrsta::Pisanje);
  // On a connection the caller already holds (it must outlive the transaction).
  explicit Transakcija(SQLite::Database& db, Vrsta vrsta = Vrsta::Pisanje);
  Transakcija(const Transakcija&) = delete;
  Transakcija& operator=(const Transakcija&) = delete;
  ~Transakcija();

  SQLite::Database& db() const { return *db_; }
  void Potvrdi();

 private:
  void Pocni(Vrsta vrsta);
  std::unique_ptr<Veza> veza_;
  SQLite::Database* db_;
  bool otvorena_ = false;
};

}  // namespace kalmo::sqlite
