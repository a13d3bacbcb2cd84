#include "model/greska.h"

#include <exception>

namespace kalmo {

void Omotaj(const std::string& prefiks) {
  try {
    throw;
  } catch (const Greska& g) {
    g.BaciSaPrefiksom(prefiks);
  } catch (const std::exception& e) {
    throw Greska(prefiks + ": " + e.what());
  }
  // Anything that is not a std::exception passes through unchanged.
  throw;
}

}  // namespace kalmo
