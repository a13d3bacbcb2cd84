#pragma once
// A temporary database with Kalmo's whole schema, for the tests of the stores. Rows that the
// store under test does not write itself (a sale, a supplier) are put in with Upisi.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "db/sqlite/baza.h"
#include "db/sqlite/migracije.h"
#include "db/sqlite/utils.h"
#include "res/fs.h"

namespace kalmo::sqlite::test {

class BazaSaSemom : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string ime = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : ime) {
      if (c == '/') c = '_';
    }
    folder_ = std::filesystem::temp_directory_path() / ("kalmo_sema_" + std::to_string(::getpid()) + "_" + ime);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(Sablon(), folder_ / "kalmo.db");
    baza_ = OtvoriDB((folder_ / "kalmo.db").string());
  }
  void TearDown() override {
    baza_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Runs one statement with its values bound and returns the id of the row it inserted.
  std::int64_t Upisi(const std::string& sql, std::initializer_list<Upit::Vrednost> vrednosti = {}) {
    Upit u(sql, vrednosti);
    auto veza = baza_->Pozajmi();
    auto st = veza.Pripremi(u.Tekst());
    u.Vezi(*st);
    st->exec();
    return veza->getLastInsertRowid();
  }

  // The one integer a query answers (NULL as -1).
  std::int64_t Broj(const std::string& sql, std::initializer_list<Upit::Vrednost> vrednosti = {}) {
    Upit u(sql, vrednosti);
    auto veza = baza_->Pozajmi();
    auto st = veza.Pripremi(u.Tekst());
    u.Vezi(*st);
    if (!st->executeStep()) throw std::runtime_error("upit bez reda: " + sql);
    return st->getColumn(0).isNull() ? -1 : st->getColumn(0).getInt64();
  }

  std::filesystem::path folder_;
  BazaPtr baza_;

 private:
  // The scripts run once per test program; each test starts from a copy of the result.
  static const std::filesystem::path& Sablon() {
    struct Fajl {
      std::filesystem::path folder;
      Fajl() : folder(std::filesystem::temp_directory_path() / ("kalmo_sablon_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Closing the last connection folds the write-ahead log into the file.
        PokreniMigracije(*OtvoriDB((folder / "kalmo.db").string()), *res::Disk(KALMO_IZVOR));
      }
      ~Fajl() { std::filesystem::remove_all(folder); }
    };
    static const Fajl sablon;
    static const std::filesystem::path putanja = sablon.folder / "kalmo.db";
    return putanja;
  }
};

}  // namespace kalmo::sqlite::test
