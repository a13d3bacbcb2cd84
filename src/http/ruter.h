#pragma once
// The router: routes by exact method and path pattern, with path parameters ({id}, {deo_id},
// {token}), prefix routes ending in "/*" that answer every method, and groups that wrap their
// routes in their own middleware chain. Literal segments win over parameters
// ("/servis/novi" before "/servis/{id}"). An unknown path answers 404; a known path asked with
// another method answers 405 with an Allow header. HEAD is served by a GET route.

#include <memory>
#include <string>
#include <vector>

#include "http/http.h"

namespace kalmo::http {

class Ruter;

// Adds routes wrapped in the middlewares of the group (and of the groups around it).
class Grupa {
 public:
  void Dodaj(const std::string& metod, const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici = {});
  void Get(const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici = {}) {
    Dodaj("GET", sablon, std::move(h), std::move(posrednici));
  }
  void Post(const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici = {}) {
    Dodaj("POST", sablon, std::move(h), std::move(posrednici));
  }
  // "/static/*": every method, and the rest of the path in the parameter "*".
  void Prefiks(const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici = {});
  // A group inside this one: its middlewares run after this group's.
  Grupa Podgrupa(std::vector<Posrednik> posrednici) const;

 private:
  friend class Ruter;
  Grupa(Ruter* ruter, std::vector<Posrednik> posrednici) : ruter_(ruter), posrednici_(std::move(posrednici)) {}
  Obrada Obmotaj(Obrada h, std::vector<Posrednik> posrednici) const;

  Ruter* ruter_;
  std::vector<Posrednik> posrednici_;
};

class Ruter {
 public:
  Ruter();
  ~Ruter();
  Ruter(const Ruter&) = delete;
  Ruter& operator=(const Ruter&) = delete;

  // The routes outside any group. Registering a pattern twice for a method is a programming
  // error and throws std::logic_error, as does a malformed pattern.
  Grupa Koren() { return Grupa(this, {}); }
  Grupa NovaGrupa(std::vector<Posrednik> posrednici) { return Grupa(this, std::move(posrednici)); }
  void Dodaj(const std::string& metod, const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici = {}) {
    Koren().Dodaj(metod, sablon, std::move(h), std::move(posrednici));
  }
  void Get(const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici = {}) {
    Koren().Get(sablon, std::move(h), std::move(posrednici));
  }
  void Post(const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici = {}) {
    Koren().Post(sablon, std::move(h), std::move(posrednici));
  }
  void Prefiks(const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici = {}) {
    Koren().Prefiks(sablon, std::move(h), std::move(posrednici));
  }

  // Matches z.putanja, fills z.parametri and runs the route (or answers 404 / 405).
  void operator()(Zahtev& z, Odgovor& o) const;
  // The router as the end of a chain; the router must outlive it.
  Obrada KaoObrada() const {
    return [this](Zahtev& z, Odgovor& o) { (*this)(z, o); };
  }

 private:
  friend class Grupa;
  struct Cvor;
  void Registruj(const std::string& metod, const std::string& sablon, Obrada h);
  std::unique_ptr<Cvor> koren_;
};

}  // namespace kalmo::http
