#pragma once
// What a file really is, judged from its first bytes by the WHATWG MIME-sniffing rules; used
// to check uploaded images and to label files whose extension says nothing.

#include <string>
#include <string_view>

namespace kalmo::http {

// The content type of data (only the first 512 bytes count), e.g. "image/png",
// "text/html; charset=utf-8"; "application/octet-stream" when nothing matches and the bytes
// look binary, "text/plain; charset=utf-8" when they look like text.
std::string DetektujTip(std::string_view podaci);

}  // namespace kalmo::http
