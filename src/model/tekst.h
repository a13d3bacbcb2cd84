#pragma once
// Text helpers: UTF-8 sequences and quoting for error messages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalmo {

// Length of the valid UTF-8 sequence at s[i] (1 for ASCII) with its code point in `cp`, or 0
// when the bytes there are not valid UTF-8 (overlong forms and surrogates included).
std::size_t DuzinaUTF8(std::string_view s, std::size_t i, std::uint32_t& cp);

// Text quoted for an error message ("%q"): in double quotes, with quotes, backslashes, control
// characters and bytes that are not UTF-8 escaped, so that the message stays one readable line.
std::string Navodnici(std::string_view s);

// Percent-encoding of every byte but the unreserved characters (A–Z a–z 0–9 - . _ ~), so a
// space becomes "%20": safe in any part of a URL.
std::string ProcentnoKodiraj(std::string_view s);

}  // namespace kalmo
