/*
 * Keeps one row per role and action in the dozvole table, with dozvoljeno stored as 0 or 1, and
 * falls back to the podrazumevano function for pairs without a row. Calls borrow a pooled
 * connection; Reset and InicijalizujDozvole refill the table inside one write transaction through
 * PopuniPodrazumevano, whose ON CONFLICT DO NOTHING keeps rows already present. A failed read
 * denies in ImaDozvolu but shows defaults in SveDozvole, while failed writes are rewrapped by
 * Omotaj.
 */
#include "db/sqlite/dozvole.h"

#include "log/log.h"
#include "model/greska.h"
#include "model/korisnik.h"

namespace kalmo::sqlite {

namespace {

// The roles that get rows at first start, in this order.
const std::string kUloge[] = {std::string(model::Uloga::Radnik), std::string(model::Uloga::Admin),
                              std::string(model::Uloga::Superadmin)};

// Inserts the default of every role and action unless the pair already has a row.
void PopuniPodrazumevano(SQLite::Database& db, const db::PodrazumevanaDozvola& podrazumevano,
                         const std::vector<std::string>& akcije) {
  try {
    SQLite::Statement st(db,
                         "INSERT INTO dozvole (uloga, akcija, dozvoljeno) VALUES (?, ?, ?) "
                         "ON CONFLICT(uloga, akcija) DO NOTHING");
    for (const auto& uloga : kUloge) {
      for (const auto& akcija : akcije) {
        // The one prepared INSERT is reused for every pair, e.g. 3 roles × 10 actions gives 30
        // runs, so it is reset before each rebind.
        st.reset();
        st.bind(1, uloga);
        st.bind(2, akcija);
        st.bind(3, podrazumevano(uloga, akcija) ? 1 : 0);
        st.exec();
      }
    }
  } catch (...) {
    Omotaj("kalmo: dozvole.Inicijalizuj");
  }
}

}  // namespace

bool DozvoleRepo::ImaDozvolu(const std::string& uloga, const std::string& akcija) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "SELECT dozvoljeno FROM dozvole WHERE uloga = ? AND akcija = ?");
    st.bind(1, uloga);
    st.bind(2, akcija);
    // Any stored value other than 1 denies; with no row for the pair, the default below decides.
    if (st.executeStep()) return st.getColumn(0).getInt64() == 1;
  } catch (const std::exception& e) {
    log::Error("greška pri čitanju dozvole; pristup odbijen",
               {{"error", e.what()}, {"uloga", uloga}, {"akcija", akcija}});
    // A failed read denies instead of falling back to the default.
    return false;
  }
  return podrazumevano_(uloga, akcija);
}

std::map<std::string, bool> DozvoleRepo::SveDozvole(const std::string& uloga) const {
  std::map<std::string, bool> dozvole;
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "SELECT akcija, dozvoljeno FROM dozvole WHERE uloga = ?");
    st.bind(1, uloga);
    while (st.executeStep()) {
      auto akcija = st.getColumn(0);
      auto dozvoljeno = st.getColumn(1);
      // Rows whose columns have unexpected types are skipped, so the loop below gives those
      // actions their default.
      if (akcija.isText() && dozvoljeno.isInteger()) dozvole[akcija.getString()] = dozvoljeno.getInt64() == 1;
    }
  } catch (const std::exception& e) {
    log::Warn("greška pri čitanju dozvola; prikazane su podrazumevane", {{"error", e.what()}, {"uloga", uloga}});
    // Dropping a partly read result means every listed action then shows its default, never a mix
    // of stored and default values.
    dozvole.clear();
  }
  // Only actions in akcije_ get defaults; stored rows for other actions still come back as read.
  for (const auto& akcija : akcije_) {
    if (!dozvole.contains(akcija)) dozvole[akcija] = podrazumevano_(uloga, akcija);
  }
  return dozvole;
}

void DozvoleRepo::Sacuvaj(const std::string& uloga, const std::string& akcija, bool dozvoljeno) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza,
                         "INSERT INTO dozvole (uloga, akcija, dozvoljeno) VALUES (?, ?, ?) "
                         "ON CONFLICT(uloga, akcija) DO UPDATE SET dozvoljeno = excluded.dozvoljeno");
    st.bind(1, uloga);
    st.bind(2, akcija);
    st.bind(3, dozvoljeno ? 1 : 0);
    st.exec();
  } catch (...) {
    Omotaj("kalmo: dozvole.Sacuvaj");
  }
}

void DozvoleRepo::Reset() const {
  std::optional<Transakcija> tx;
  try {
    tx.emplace(*baza_);
    tx->db().exec("DELETE FROM dozvole");
  } catch (...) {
    Omotaj("kalmo: dozvole.Reset");
  }
  // Left outside the try because it wraps its own errors; if it throws, the transaction's
  // destructor rolls back the DELETE, so the table is not left empty.
  PopuniPodrazumevano(tx->db(), podrazumevano_, akcije_);
  try {
    tx->Potvrdi();
  } catch (...) {
    Omotaj("kalmo: dozvole.Reset");
  }
}

void InicijalizujDozvole(Baza& baza, const db::PodrazumevanaDozvola& podrazumevano,
                         const std::vector<std::string>& akcije) {
  std::int64_t redova = 0;
  try {
    auto veza = baza.Pozajmi();
    SQLite::Statement st(*veza, "SELECT COUNT(*) FROM dozvole");
    st.executeStep();
    redova = st.getColumn(0).getInt64();
  } catch (const std::exception&) {
    redova = 0;  // cannot tell: filling keeps whatever rows exist
  }
  if (redova > 0) return;
  std::optional<Transakcija> tx;
  try {
    tx.emplace(baza);
  } catch (...) {
    Omotaj("kalmo: dozvole.Inicijalizuj");
  }
  PopuniPodrazumevano(tx->db(), podrazumevano, akcije);
  try {
    tx->Potvrdi();
  } catch (...) {
    Omotaj("kalmo: dozvole.Inicijalizuj");
  }
}

std::int64_t OcistiSirociceDoz(Baza& baza, const std::vector<std::string>& akcije) {
  if (akcije.empty()) return 0;
  try {
    std::string mesta;
    // Builds one placeholder per action, e.g. three actions give "?, ?, ?", bound 1 to 3 below;
    // the empty list returned earlier, so NOT IN never gets an empty list.
    for (std::size_t i = 0; i < akcije.size(); ++i) mesta += i == 0 ? "?" : ", ?";
    auto veza = baza.Pozajmi();
    SQLite::Statement st(*veza, "DELETE FROM dozvole WHERE akcija NOT IN (" + mesta + ")");
    for (std::size_t i = 0; i < akcije.size(); ++i) st.bind(static_cast<int>(i + 1), akcije[i]);
    // exec returns the number of rows the DELETE changed.
    return st.exec();
  } catch (...) {
    Omotaj("kalmo: dozvole.OcistiSirocice");
  }
}

}  // namespace kalmo::sqlite
