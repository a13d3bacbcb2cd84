#pragma once
// The files compiled into the program (the generated table lives in the build folder).

namespace kalmo::res {

struct UgradjeniFajl {
  const char* putanja;  // relative to the project root, e.g. "migrations/001_kategorije.sql"
  const char* pocetak;
  const char* kraj;
};

// Sorted by path; ends with an entry whose path is null.
extern const UgradjeniFajl kUgradjeniFajlovi[];

}  // namespace kalmo::res
