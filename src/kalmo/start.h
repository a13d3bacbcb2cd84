#pragma once
// Start-up of the program, step by step.

#include <memory>
#include <string>

#include "res/fs.h"

namespace kalmo::app {

enum class Rezim { Razvoj, Produkcija, Demo };

Rezim RezimIz(const std::string& kalmo_env);

// The file systems chosen at start: folders of the working directory win over the copies
// compiled into the program ("web/templates", "migrations"); static files come from disk
// only in development.
struct Izvori {
  std::shared_ptr<const res::FajlSistem> sabloni;
  std::shared_ptr<const res::FajlSistem> migracije;
  std::shared_ptr<const res::FajlSistem> staticki;  // rooted at web/static
};
Izvori IzaberiIzvore(Rezim rezim);

// The asset version: the Unix time in seconds, in base 36 with lower-case digits.
std::string VerzijaResursa(long long unix_sekunde);

// Runs the program; returns the process exit status.
int Pokreni();

}  // namespace kalmo::app
