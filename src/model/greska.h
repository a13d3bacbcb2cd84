#pragma once
// Kalmo's errors. Each layer wraps what it catches with a prefix that names the area and the
// operation ("kalmo: ArtikalRepo.Lista: cause"), and outcomes that callers act on have types
// of their own that survive the wrapping, so nobody ever has to match an error by its text.

#include <stdexcept>
#include <string>

namespace kalmo {

class Greska : public std::runtime_error {
 public:
  explicit Greska(const std::string& poruka) : std::runtime_error(poruka) {}
  // Throws an error of the same type whose message is the prefix, ": " and this message.
  [[noreturn]] virtual void BaciSaPrefiksom(const std::string& prefiks) const {
    throw Greska(prefiks + ": " + what());
  }
};

// Base for an error type that keeps its type when wrapped: class X : public VrstaGreske<X>.
template <class Izvedena, class Osnova = Greska>
class VrstaGreske : public Osnova {
 public:
  explicit VrstaGreske(const std::string& poruka) : Osnova(poruka) {}
  [[noreturn]] void BaciSaPrefiksom(const std::string& prefiks) const override {
    throw Izvedena(prefiks + ": " + this->what());
  }
};

// Call inside a catch block: throws the exception being handled again with the prefix,
// keeping its Kalmo type; any other std::exception becomes a Greska with its message.
[[noreturn]] void Omotaj(const std::string& prefiks);

}  // namespace kalmo
