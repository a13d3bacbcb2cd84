/*
 * Makes timestamped copies of the SQLite database with VACUUM INTO and prunes the old ones.
 * napraviBackup reserves a new private file and has SQLite fill it. Only after a successful copy
 * does it call ocistiStareBackupe, which relies on ImeBackupa's fixed-width names sorting in time
 * order. procitajIntPodesavanje turns stored settings into positive integers, falling back to a
 * default, for the interval and the copy count.
 */
#include "kalmo/backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "db/sqlite/podesavanja.h"
#include "log/log.h"

namespace kalmo::app {

namespace fs = std::filesystem;

int procitajIntPodesavanje(sqlite::Baza& baza, const std::string& kljuc, int podrazumevano) {
  std::string v;
  try {
    v = sqlite::DohvatiPodesavanje(baza, kljuc);
  } catch (const std::exception&) {
    return podrazumevano;
  }
  int n = 0;
  const char* kraj = v.data() + v.size();
  const char* pocetak = v.data();
  // One leading + is accepted. Anything from_chars rejects or stops early on gives the default, as
  // do zero and negatives: " 7", "7x", "0" and "-3" all do.
  if (pocetak != kraj && *pocetak == '+') ++pocetak;
  auto [p, ec] = std::from_chars(pocetak, kraj, n);
  if (v.empty() || ec != std::errc() || p != kraj || n <= 0) return podrazumevano;
  return n;
}

std::string ImeBackupa(const model::Vreme& kada) {
  auto k = kada.UKalendar();
  char buf[64];
  std::snprintf(buf, sizeof buf, "kalmo_%04d%02d%02d_%02d%02d%02d.db", k.godina, k.mesec, k.dan, k.sat, k.minut,
                k.sekund);
  return buf;
}

void napraviBackup(sqlite::Baza& baza, const std::string& putanja_baze, int zadrzati, const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(putanja_baze, ec)) return;
  // This is checked before creating, so only a folder made here gets 0700; an existing folder
  // keeps its mode.
  bool novi = !fs::exists(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) {
    log::Error("backup: ne mogu kreirati folder", {{"error", ec.message()}});
    return;
  }
  if (novi) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);

  const fs::path cilj = folder / ImeBackupa(model::Vreme::Sada());
  // The copy is created empty and private first: SQLite fills an empty file, and a name that is
  // taken (two backups in one second) fails here instead of overwriting anything.
  int fd = ::open(cilj.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    log::Error("backup: greška pri pravljenju backup-a", {{"error", cilj.string() + ": " + std::strerror(errno)}});
    return;
  }
  ::close(fd);
  try {
    auto veza = baza.Pozajmi();
    SQLite::Statement st(*veza, "VACUUM INTO ?");
    st.bind(1, cilj.string());
    st.exec();
  } catch (const std::exception& e) {
    // The reserved file is removed, so a failed run leaves no empty copy for the rotation to
    // count.
    fs::remove(cilj, ec);
    log::Error("backup: greška pri pravljenju backup-a", {{"error", e.what()}});
    return;
  }
  log::Info("backup kreiran", {{"putanja", cilj.string()}});
  ocistiStareBackupe(folder, zadrzati);
}

void ocistiStareBackupe(const fs::path& folder, int zadrzati) {
  std::vector<std::string> imena;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& e : it) {
    std::string ime = e.path().filename().string();
    // 9 is the length of "kalmo_" plus ".db"; other files in the folder are never touched.
    if (ime.size() >= 9 && ime.rfind("kalmo_", 0) == 0 && ime.compare(ime.size() - 3, 3, ".db") == 0) {
      imena.push_back(ime);
    }
  }
  if (zadrzati < 0) zadrzati = 0;
  if (imena.size() <= static_cast<std::size_t>(zadrzati)) return;
  std::sort(imena.begin(), imena.end());
  // Zero-padded names sort oldest first, so with 9 copies and zadrzati 7 the first two names are
  // removed.
  for (std::size_t i = 0; i < imena.size() - static_cast<std::size_t>(zadrzati); ++i) {
    fs::remove(folder / imena[i], ec);
  }
}

int IntervalBackupaSati(sqlite::Baza& baza) {
  // A missing setting gives 24 hours, and a setting of 1000 becomes 720.
  return std::clamp(procitajIntPodesavanje(baza, "backup_interval_sati", 24), 1, 720);
}

}  // namespace kalmo::app
