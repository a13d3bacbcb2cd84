// The article store against the same statements run through the bare SQLite C API, on one
// database of 100,000 articles: a page of the searched list, a deep page of the whole list,
// and stock corrections (read, update, journal row, commit).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite/artikal.h"
#include "db/sqlite/baza.h"
#include "db/sqlite/migracije.h"
#include "res/fs.h"

namespace {

using namespace kalmo;

// Korekcije draws article ids from 1 up to this count, so it must match the number of seeded rows;
// GolaKorekcija throws if an id has no row.
constexpr int kArtikala = 100000;
// Every article except each tenth gets category 1 + i % 20, which stays within 1..20, so this must
// not drop below 20.
constexpr int kKategorija = 20;

// Step results SQLITE_DONE and SQLITE_ROW count as success, so one check fits prepare, exec and
// step alike; any other code throws with sqlite3_errmsg, prefixed by the label sta.
void Proveri(int rc, sqlite3* db, const char* sta) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(sta) + ": " + sqlite3_errmsg(db));
  }
}

// Length -1 reads the SQL up to its terminating NUL. A failed prepare throws; on success the
// caller owns the statement and must finalize it.
sqlite3_stmt* Pripremi(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  Proveri(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db, sql.c_str());
  return st;
}

// One database for the whole run: the schema, 20 categories and 100,000 articles.
struct Okruzenje {
  // The folder name carries the process id so two runs at once get separate databases; it is
  // deleted both before use and in the destructor.
  std::filesystem::path folder;
  std::string putanja;
  sqlite::BazaPtr baza;
  std::unique_ptr<sqlite::ArtikalRepo> repo;
  sqlite3* golo = nullptr;  // a connection of its own, opened with the store's settings

  // The bare connection is opened without SQLITE_OPEN_CREATE, so the store must already have
  // created the file and run the migrations before it; the articles are then inserted through the
  // bare connection.
  Okruzenje() {
    folder = std::filesystem::temp_directory_path() / ("kalmo_bench_artikal_" + std::to_string(::getpid()));
    // Clears whatever an earlier process with the same id left behind.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    putanja = (folder / "kalmo.db").string();
    baza = sqlite::OtvoriDB(putanja);
    sqlite::PokreniMigracije(*baza, *res::Ugradjeni());
    repo = std::make_unique<sqlite::ArtikalRepo>(baza);

    // NOMUTEX drops SQLite's per-connection mutex, so this handle must not be used from two
    // threads at once.
    Proveri(sqlite3_open_v2(putanja.c_str(), &golo, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), golo,
            "open");
    for (const char* p : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA cache_size = 10000",
                          "PRAGMA foreign_keys = ON", "PRAGMA busy_timeout = 5000"}) {
      Proveri(sqlite3_exec(golo, p, nullptr, nullptr, nullptr), golo, p);
    }
    Napuni();
  }
  // The bare connection is closed first, and repo is released before baza, the connection it was
  // built from; only then is the folder deleted.
  ~Okruzenje() {
    sqlite3_close_v2(golo);
    repo.reset();
    baza.reset();
    std::filesystem::remove_all(folder);
  }

  // All 20 categories and 100,000 articles go in one transaction; without BEGIN each insert would
  // commit on its own. Odd categories get a margin of 10 + i (category 3 gets 13) and even ones
  // NULL.
  void Napuni() {
    // Index (i * 7) % 8 visits all eight kinds, because 7 and 8 share no factor.
    static const char* const kVrste[] = {"Kabl", "Miš", "Tastatura", "SSD", "RAM", "Punjač", "Kućište", "Ventilator"};
    Proveri(sqlite3_exec(golo, "BEGIN", nullptr, nullptr, nullptr), golo, "begin");
    sqlite3_stmt* kat = Pripremi(golo, "INSERT INTO kategorije (naziv, kod, marza) VALUES (?, ?, ?)");
    for (int i = 1; i <= kKategorija; ++i) {
      std::string broj = std::to_string(i);
      std::string naziv = "Kategorija " + broj, kod = "K" + broj;
      sqlite3_bind_text(kat, 1, naziv.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(kat, 2, kod.c_str(), -1, SQLITE_TRANSIENT);
      if (i % 2) sqlite3_bind_double(kat, 3, 10 + i); else sqlite3_bind_null(kat, 3);
      Proveri(sqlite3_step(kat), golo, "kategorija");
      // Reset lets the statement run again; each binding is overwritten on the next pass.
      sqlite3_reset(kat);
    }
    sqlite3_finalize(kat);
    sqlite3_stmt* st = Pripremi(golo,
                                "INSERT INTO artikli (kategorija_id, sifra, barkod, naziv, tip, kolicina, kolicina_min, "
                                "lokacija, nabavna_cena, prodajna_cena) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // One buffer serves every text column; SQLITE_TRANSIENT makes SQLite copy each value, so
    // rewriting buf before the next bind is fine.
    char buf[96];
    for (int i = 0; i < kArtikala; ++i) {
      // Every tenth article (i = 0, 10, …) has no category; i = 23 gets category 1 + 3 = 4.
      if (i % 10) sqlite3_bind_int(st, 1, 1 + i % kKategorija); else sqlite3_bind_null(st, 1);
      std::snprintf(buf, sizeof buf, "ART-%06d", i);
      sqlite3_bind_text(st, 2, buf, -1, SQLITE_TRANSIENT);
      if (i % 3 == 0) {
        // Every third article gets a barcode: i = 3 gives "8600000000003"; the rest stay NULL.
        std::snprintf(buf, sizeof buf, "860%010d", i);
        sqlite3_bind_text(st, 3, buf, -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(st, 3);
      }
      // Names spread over the alphabet so that sorting by name has work to do.
      std::snprintf(buf, sizeof buf, "%s %05d model %c", kVrste[(i * 7) % 8], (i * 7919) % 100000, 'A' + i % 26);
      // For i = 1 the name is "Ventilator 07919 model B" (kind index 7, 7919 % 100000, 'A' + 1).
      sqlite3_bind_text(st, 4, buf, -1, SQLITE_TRANSIENT);
      // Every twentieth article is a service. SQLITE_STATIC suits string literals, which outlive
      // the statement.
      sqlite3_bind_text(st, 5, i % 20 == 0 ? "usluga" : "proizvod", -1, SQLITE_STATIC);
      sqlite3_bind_int(st, 6, i % 50);
      sqlite3_bind_int(st, 7, 5);
      std::snprintf(buf, sizeof buf, "Polica %c%d", 'A' + i % 8, i % 40);
      sqlite3_bind_text(st, 8, buf, -1, SQLITE_TRANSIENT);
      // Purchase prices run 100..999 and sale prices 150..1349.
      sqlite3_bind_double(st, 9, 100 + i % 900);
      sqlite3_bind_double(st, 10, 150 + i % 1200);
      Proveri(sqlite3_step(st), golo, "artikal");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Proveri(sqlite3_exec(golo, "COMMIT", nullptr, nullptr, nullptr), golo, "commit");
  }
};

// Built on first call, so the 100,000-row fill happens once, in whichever benchmark calls Env()
// first, before its timed loop; it is destroyed at program exit.
Okruzenje& Env() {
  static Okruzenje e;
  return e;
}

// What a warehouse page asks for: page 3 of a search, and page 500 of the whole list.
const model::ArtikalFilter kPretraga{.Pretraga = "ssd 12", .Limit = 50, .Offset = 50};
// Offset 25,000 makes SQLite sort the list and step past 25,000 rows before returning 50.
const model::ArtikalFilter kStranica{.Limit = 50, .Offset = 25000};

// The store's list text for these filters, written out as a caller of the bare API would.
const char* const kListaSql =
    "SELECT a.id, a.kategorija_id, a.sifra, a.barkod, a.naziv, a.opis, a.tip, a.jedinica_mere, a.kolicina, "
    "a.kolicina_min, a.lokacija, a.nabavna_cena, a.prodajna_cena, a.pdv_stopa, a.marza, a.napomena, a.datum_unosa, "
    "a.arhiviran, COALESCE(k.naziv, '') AS kategorija_naziv, k.marza AS kategorija_marza "
    "FROM artikli a LEFT JOIN kategorije k ON k.id = a.kategorija_id WHERE 1=1";

// A bare row: the same columns copied out, the date left as text.
struct GoRed {
  std::int64_t id, kolicina, kolicina_min;
  std::string sifra, barkod, naziv, opis, tip, jm, lokacija, napomena, datum, kat_naziv;
  double nabavna, prodajna, pdv;
  // These flags record only whether a nullable column was NULL; the margin values themselves are
  // not kept.
  bool ima_kat, ima_marzu, ima_kat_marzu, arhiviran;
};

// A NULL column yields an empty string. sqlite3_column_text is called before sqlite3_column_bytes
// so the byte count refers to the text form, and the length-based copy keeps embedded NULs.
std::string Tekst(sqlite3_stmt* st, int i) {
  auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

// The list query for a search page or a plain page, prepared once and read into GoRed rows.
class GolaLista {
 public:
  // Built and prepared once; the search filter adds five LIKE placeholders, which shifts LIMIT and
  // OFFSET from parameters 1 and 2 to 6 and 7.
  GolaLista(sqlite3* db, const model::ArtikalFilter& f) : f_(f) {
    std::string sql = kListaSql;
    if (!f.Pretraga.empty()) {
      sql += " AND (a.naziv LIKE ? OR a.sifra LIKE ? OR a.barkod LIKE ? OR a.lokacija LIKE ? OR k.naziv LIKE ?)";
    }
    sql += " AND a.arhiviran = 0 ORDER BY a.naziv ASC LIMIT ? OFFSET ?";
    st_ = Pripremi(db, sql);
  }
  ~GolaLista() { sqlite3_finalize(st_); }

  // After the search loop i is 6, otherwise 1, so LIMIT and OFFSET always land on the last two
  // placeholders. Rows are read until the first step that is not SQLITE_ROW.
  std::vector<GoRed> operator()() {
    int i = 1;
    if (!f_.Pretraga.empty()) {
      // "ssd 12" becomes "%ssd 12%", matching it anywhere in each of the five columns;
      // SQLITE_TRANSIENT copies it because uzorak dies at the end of the block.
      std::string uzorak = "%" + f_.Pretraga + "%";
      for (; i <= 5; ++i) sqlite3_bind_text(st_, i, uzorak.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(st_, i, f_.Limit);
    sqlite3_bind_int64(st_, i + 1, f_.Offset);
    std::vector<GoRed> redovi;
    while (sqlite3_step(st_) == SQLITE_ROW) {
      GoRed r;
      r.id = sqlite3_column_int64(st_, 0);
      r.ima_kat = sqlite3_column_type(st_, 1) != SQLITE_NULL;
      r.sifra = Tekst(st_, 2);
      r.barkod = Tekst(st_, 3);
      r.naziv = Tekst(st_, 4);
      r.opis = Tekst(st_, 5);
      r.tip = Tekst(st_, 6);
      r.jm = Tekst(st_, 7);
      r.kolicina = sqlite3_column_int64(st_, 8);
      r.kolicina_min = sqlite3_column_int64(st_, 9);
      r.lokacija = Tekst(st_, 10);
      r.nabavna = sqlite3_column_double(st_, 11);
      r.prodajna = sqlite3_column_double(st_, 12);
      r.pdv = sqlite3_column_double(st_, 13);
      r.ima_marzu = sqlite3_column_type(st_, 14) != SQLITE_NULL;
      r.napomena = Tekst(st_, 15);
      r.datum = Tekst(st_, 16);
      r.arhiviran = sqlite3_column_int64(st_, 17) == 1;
      r.kat_naziv = Tekst(st_, 18);
      r.ima_kat_marzu = sqlite3_column_type(st_, 19) != SQLITE_NULL;
      redovi.push_back(std::move(r));
    }
    // Resetting lets the next call rebind and rerun the prepared statement.
    sqlite3_reset(st_);
    return redovi;
  }

 private:
  // The filter is copied, so the caller's filter need not outlive this object.
  model::ArtikalFilter f_;
  sqlite3_stmt* st_ = nullptr;
};

// One stock correction as a caller of the bare API writes it, statements prepared once.
class GolaKorekcija {
 public:
  // BEGIN IMMEDIATE takes the write lock at the start, so the read and the update in between see
  // no other writer.
  explicit GolaKorekcija(sqlite3* db)
      : db_(db),
        begin_(Pripremi(db, "BEGIN IMMEDIATE")),
        citaj_(Pripremi(db, "SELECT kolicina FROM artikli WHERE id = ?")),
        upisi_(Pripremi(db, "UPDATE artikli SET kolicina = ? WHERE id = ?")),
        red_(Pripremi(db,
                      "INSERT INTO magacinske_promene (artikal_id, tip_promene, promena_kolicine, stanje_pre, "
                      "stanje_posle, referentni_id, korisnik_id, napomena) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")),
        commit_(Pripremi(db, "COMMIT")) {}
  ~GolaKorekcija() {
    for (auto* st : {begin_, citaj_, upisi_, red_, commit_}) sqlite3_finalize(st);
  }

  // Begin, read the old quantity, update, add a journal row, commit. With stara 7 and nova 12 the
  // row records change 5, before 7 and after 12. A missing id throws "nema artikla".
  void operator()(std::int64_t id, std::int64_t nova) {
    Proveri(sqlite3_step(begin_), db_, "begin");
    sqlite3_reset(begin_);
    sqlite3_bind_int64(citaj_, 1, id);
    if (sqlite3_step(citaj_) != SQLITE_ROW) throw std::runtime_error("nema artikla");
    std::int64_t stara = sqlite3_column_int64(citaj_, 0);
    sqlite3_reset(citaj_);
    sqlite3_bind_int64(upisi_, 1, nova);
    sqlite3_bind_int64(upisi_, 2, id);
    Proveri(sqlite3_step(upisi_), db_, "update");
    sqlite3_reset(upisi_);
    sqlite3_bind_int64(red_, 1, id);
    sqlite3_bind_text(red_, 2, "korekcija", -1, SQLITE_STATIC);
    sqlite3_bind_int64(red_, 3, nova - stara);
    sqlite3_bind_int64(red_, 4, stara);
    sqlite3_bind_int64(red_, 5, nova);
    // Reference id 0, no user, note "popis".
    sqlite3_bind_int64(red_, 6, 0);
    sqlite3_bind_null(red_, 7);
    sqlite3_bind_text(red_, 8, "popis", -1, SQLITE_STATIC);
    Proveri(sqlite3_step(red_), db_, "journal");
    sqlite3_reset(red_);
    Proveri(sqlite3_step(commit_), db_, "commit");
    sqlite3_reset(commit_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt *begin_, *citaj_, *upisi_, *red_, *commit_;
};

// Corrections walk over the articles so that no single row stays hot in the cache.
class Korekcije {
 public:
  // Article id is 1 + (i * 7919) % 100000 and the new quantity i % 60: the first call gives id
  // 7920 and quantity 1, the second id 15839 and quantity 2. 7919 shares no factor with 100,000,
  // so the first 100,000 calls visit every id once.
  std::pair<std::int64_t, std::int64_t> Sledeca() {
    ++i_;
    return {1 + (i_ * 7919) % kArtikala, i_ % 60};
  }

 private:
  std::int64_t i_ = 0;
};

// Env() and the store are reached before the loop, so setup stays untimed; "redova" reports the
// size of the last result.
void ListaKalmo(benchmark::State& s, const model::ArtikalFilter& f) {
  auto& e = Env();
  std::size_t n = 0;
  for (auto _ : s) n = e.repo->Lista(f).size();
  s.counters["redova"] = static_cast<double>(n);
}

// The statement is prepared once, outside the timed loop.
void ListaGolo(benchmark::State& s, const model::ArtikalFilter& f) {
  GolaLista lista(Env().golo, f);
  std::size_t n = 0;
  for (auto _ : s) n = lista().size();
  s.counters["redova"] = static_cast<double>(n);
}

void KorekcijaKalmo(benchmark::State& s) {
  auto& e = Env();
  Korekcije k;
  for (auto _ : s) {
    auto [id, nova] = k.Sledeca();
    e.repo->KorigujKolicinu(id, nova, std::nullopt, "popis");
  }
  // Reports corrections per second alongside the time.
  s.SetItemsProcessed(s.iterations());
}

void KorekcijaGolo(benchmark::State& s) {
  GolaKorekcija golo(Env().golo);
  Korekcije k;
  for (auto _ : s) {
    auto [id, nova] = k.Sledeca();
    golo(id, nova);
  }
  s.SetItemsProcessed(s.iterations());
}

// Both sides in turn, in blocks, timed by the thread's own CPU clock: the other processes on
// the machine slow both sides alike and stay out of the ratio. "odnos" = store ÷ bare.
double CpuSekunde() {
  // Counts only CPU time used by this thread, so time spent waiting, for disk or for the
  // scheduler, is left out.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each iteration runs u_bloku store calls, then u_bloku bare calls, adding each block's CPU time
// to its own total. With u_bloku 200 and 10 iterations, n is 2,000 and the counters give
// microseconds per call; an "odnos" above 1 means the store took more CPU.
template <class Kalmo, class Golo>
void Naizmenicno(benchmark::State& s, int u_bloku, Kalmo kalmo, Golo golo) {
  double t_kalmo = 0, t_golo = 0;
  for (auto _ : s) {
    double t0 = CpuSekunde();
    for (int k = 0; k < u_bloku; ++k) kalmo();
    double t1 = CpuSekunde();
    for (int k = 0; k < u_bloku; ++k) golo();
    t_golo += CpuSekunde() - t1;
    t_kalmo += t1 - t0;
  }
  double n = static_cast<double>(s.iterations()) * u_bloku;
  s.counters["kalmo_us"] = t_kalmo / n * 1e6;
  s.counters["golo_us"] = t_golo / n * 1e6;
  s.counters["odnos"] = t_kalmo / t_golo;
}

// A block of one call, since each list call already takes milliseconds; DoNotOptimize keeps the
// results from being optimized away.
void ListaOdnos(benchmark::State& s, const model::ArtikalFilter& f) {
  auto& e = Env();
  GolaLista golo(e.golo, f);
  Naizmenicno(
      s, 1, [&] { benchmark::DoNotOptimize(e.repo->Lista(f)); }, [&] { benchmark::DoNotOptimize(golo()); });
}

void KorekcijaOdnos(benchmark::State& s) {
  auto& e = Env();
  GolaKorekcija golo(e.golo);
  // Two separate counters give both sides the same sequence of ids and quantities.
  Korekcije kk, kg;
  // Blocks of 200, since a single correction takes only microseconds.
  Naizmenicno(
      s, 200,
      [&] {
        auto [id, nova] = kk.Sledeca();
        e.repo->KorigujKolicinu(id, nova, std::nullopt, "popis");
      },
      [&] {
        auto [id, nova] = kg.Sledeca();
        golo(id, nova);
      });
}

// BENCHMARK_CAPTURE passes the filter as an extra argument and adds the tag (pretraga or stranica)
// to the benchmark's name.
BENCHMARK_CAPTURE(ListaKalmo, pretraga, kPretraga)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListaGolo, pretraga, kPretraga)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListaKalmo, stranica, kStranica)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListaGolo, stranica, kStranica)->Unit(benchmark::kMillisecond);
BENCHMARK(KorekcijaKalmo)->Unit(benchmark::kMicrosecond);
BENCHMARK(KorekcijaGolo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ListaOdnos, pretraga, kPretraga)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListaOdnos, stranica, kStranica)->Unit(benchmark::kMillisecond);
BENCHMARK(KorekcijaOdnos)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
