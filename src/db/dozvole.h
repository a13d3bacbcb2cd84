#pragma once
// The per-role permission overrides as the rest of Kalmo sees them. A stored row for
// (role, action) decides; without one the built-in default decides.

#include <functional>
#include <map>
#include <string>

namespace kalmo::db {

// The built-in answer for a (role, action) pair that has no row.
using PodrazumevanaDozvola = std::function<bool(const std::string& uloga, const std::string& akcija)>;

class DozvoleRepository {
 public:
  virtual ~DozvoleRepository() = default;

  // The stored row, or the default when there is none. A database error answers no (and is
  // logged): it must never turn a stored "no" into a default "yes".
  virtual bool ImaDozvolu(const std::string& uloga, const std::string& akcija) const = 0;
  // Every stored row of the role, and the default for each listed action without one; the
  // defaults of all listed actions when the rows cannot be read. For showing, not for deciding.
  virtual std::map<std::string, bool> SveDozvole(const std::string& uloga) const = 0;
  // Inserts or replaces the row of the pair. Throws Greska "kalmo: dozvole.Sacuvaj: …".
  virtual void Sacuvaj(const std::string& uloga, const std::string& akcija, bool dozvoljeno) const = 0;
  // Back to the rows of a first start, all or nothing. Throws Greska "kalmo: dozvole.Reset: …",
  // or the filling's own "kalmo: dozvole.Inicijalizuj: …".
  virtual void Reset() const = 0;
};

}  // namespace kalmo::db
