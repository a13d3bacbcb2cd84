#pragma once
// Response compression: gzip or deflate (the zlib-wrapped form HTTP means by "deflate"),
// chosen from the client's Accept-Encoding.

#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"

namespace kalmo::http {

enum class Kodiranje { Gzip, Deflate };

// The encoding to use for an Accept-Encoding value: gzip is preferred, deflate second, a
// higher q-value wins, q=0 refuses, "*" stands for any encoding not named. nullopt: send as is.
std::optional<Kodiranje> IzaberiKodiranje(std::string_view accept_encoding);

// Compresses data at the given zlib level (1–9). Throws std::runtime_error if zlib fails.
std::string Sazmi(std::string_view podaci, Kodiranje k, int nivo);

// True for the content types worth compressing (text, scripts, JSON, feeds, SVG).
bool TipZaKompresiju(std::string_view content_type);

// The middleware: compresses the body after the rest of the chain has answered, when the
// type is one of the above, the client accepts an encoding, the answer has a body, is not a
// 206 and is not already encoded. Always adds "Vary: Accept-Encoding" to such types.
Posrednik Kompresija(int nivo);

}  // namespace kalmo::http
