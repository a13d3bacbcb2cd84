#pragma once
// Serving files from a res::FajlSistem: content type by extension, validators (Last-Modified,
// ETag) with 304 answers, single byte ranges (206, 416), and no way out of the folder.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "res/fs.h"

namespace kalmo::http {

// The content type of a file name by its extension, or empty when unknown. Kalmo's own
// table, so the host's type registry never changes what ".js" or ".css" are served as.
std::string TipPoEkstenziji(std::string_view ime);

struct OpcijeStatike {
  std::string prefiks;        // removed from the path, e.g. "/static/"
  std::string cache_control;  // e.g. "no-cache"
  bool listanje = true;       // a folder path shows its entries; false answers 404
  std::string politika_sadrzaja;  // when set, replaces Content-Security-Policy on every answer
};

// One byte range resolved against a size: [od, do_] inclusive.
struct Opseg {
  std::uint64_t od = 0;
  std::uint64_t do_ = 0;
};
enum class IshodOpsega { Ceo, Deo, Nezadovoljiv };
// Reads a Range header for a file of the given size. Only one "bytes=" range is honoured;
// several ranges or a malformed value serve the whole file.
IshodOpsega ProcitajOpseg(std::string_view range, std::uint64_t velicina, Opseg& opseg);

// The handler for a prefix route. Answers any method (HEAD without a body, by the server).
Obrada Staticki(std::shared_ptr<const res::FajlSistem> fs, OpcijeStatike opcije);

}  // namespace kalmo::http
