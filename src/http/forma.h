#pragma once
// Request bodies: URL-encoded forms and multipart/form-data. The server parses the body before
// the chain runs, so handlers only ever see Zahtev::forma_vrednosti and Zahtev::fajlovi.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"
#include "model/greska.h"

namespace kalmo::http {

// A body that does not follow the multipart rules; the server answers 400.
class GreskaMultiparta : public VrstaGreske<GreskaMultiparta> {
 public:
  using VrstaGreske::VrstaGreske;
};

struct Multipart {
  Vrednosti polja;
  std::vector<Fajl> fajlovi;
};

// Limits that keep a hostile body from costing more than its own size.
inline constexpr std::size_t kMaksDelova = 1000;
inline constexpr std::size_t kMaksZaglavljaDela = 16 * 1024;

// The media type of a Content-Type value, lower-case and without parameters.
std::string MedijskiTip(std::string_view content_type);
// A parameter of a Content-Type or Content-Disposition value ("boundary", "name", …), with
// quotes and backslash escapes removed; nullopt when absent.
std::optional<std::string> ParametarZaglavlja(std::string_view vrednost, std::string_view ime);

// Parses a multipart/form-data body with the given boundary. Parts with a file name become
// files, the others form values; parts without a name are skipped. Lines may end in CRLF or,
// throughout the body, in a bare LF. Throws GreskaMultiparta.
Multipart ParsirajMultipart(std::string_view telo, std::string_view granica);

// Fills forma_vrednosti and fajlovi from the body by its Content-Type (URL-encoded or
// multipart); other bodies are left alone. Throws GreskaMultiparta for a broken multipart body.
void ParsirajTelo(Zahtev& z);

}  // namespace kalmo::http
