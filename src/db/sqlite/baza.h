#pragma once
// The database handle: a pool of SQLite connections to one file, each opened with the same
// settings, safe to share between threads, and transactions that roll back unless committed.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kalmo::sqlite {

class Baza;

// One pooled connection with the statements prepared on it, kept for the next use of the same
// SQL text: preparing costs about as much as running a short statement. The statements are
// declared after the connection, so they are finalised before it closes.
struct Konekcija {
  struct Pripremljena {
    std::unique_ptr<SQLite::Statement> st;
    bool zauzeta = false;
  };
  struct HesTeksta {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  // Statement texts are fixed in the code, so the set stays small; past this many a text is
  // prepared for each use instead.
  static constexpr std::size_t kNajviseNaredbi = 256;

  explicit Konekcija(std::unique_ptr<SQLite::Database> d) : db(std::move(d)) {}
  std::unique_ptr<SQLite::Database> db;
  std::unordered_map<std::string, Pripremljena, HesTeksta, std::equal_to<>> naredbe;
};

// A prepared statement borrowed from its connection. When it goes back it is reset (a read
// left unfinished would otherwise keep its snapshot open) and its bindings are cleared. It
// must not outlive the Veza or Transakcija it came from.
class Naredba {
 public:
  Naredba(Naredba&& o) noexcept;
  Naredba& operator=(Naredba&&) = delete;
  ~Naredba();
  SQLite::Statement& operator*() const { return *st_; }
  SQLite::Statement* operator->() const { return st_; }

 private:
  friend Naredba Pripremi(Konekcija& k, std::string_view sql);
  friend Naredba Pripremi(SQLite::Database& db, std::string_view sql);
  Naredba(SQLite::Statement* st, bool* zauzeta) : st_(st), zauzeta_(zauzeta) {}
  explicit Naredba(std::unique_ptr<SQLite::Statement> st) : st_(st.get()), vlastita_(std::move(st)) {}
  SQLite::Statement* st_;
  bool* zauzeta_ = nullptr;
  std::unique_ptr<SQLite::Statement> vlastita_;
};

// The statement for this text from the connection's cache, prepared on first use. A text
// already borrowed (a query run again while its first run is still being read) gets a
// statement of its own.
Naredba Pripremi(Konekcija& k, std::string_view sql);
// Without a cache: prepared for this use only.
Naredba Pripremi(SQLite::Database& db, std::string_view sql);

// A connection borrowed from the pool; it goes back when this object is destroyed.
class Veza {
 public:
  Veza(Veza&&) noexcept = default;
  Veza& operator=(Veza&&) noexcept = delete;
  ~Veza();
  SQLite::Database& operator*() const { return *k_->db; }
  SQLite::Database* operator->() const { return k_->db.get(); }
  SQLite::Database& db() const { return *k_->db; }
  Naredba Pripremi(std::string_view sql) const { return sqlite::Pripremi(*k_, sql); }

 private:
  friend class Baza;
  friend class Transakcija;
  Veza(std::shared_ptr<Baza> baza, std::unique_ptr<Konekcija> k);
  std::shared_ptr<Baza> baza_;
  std::unique_ptr<Konekcija> k_;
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
  std::unique_ptr<Konekcija> NovaVeza();
  void Vrati(std::unique_ptr<Konekcija> k);

  std::string putanja_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Konekcija>> slobodne_;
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
  // A statement on the transaction's connection (cached when the connection is pooled).
  Naredba Pripremi(std::string_view sql) const;
  void Potvrdi();

 private:
  void Pocni(Vrsta vrsta);
  std::unique_ptr<Veza> veza_;
  SQLite::Database* db_;
  bool otvorena_ = false;
};

}  // namespace kalmo::sqlite
