#pragma once
// The ".env" configuration file: one NAME=value per line.

#include <map>
#include <string>
#include <string_view>

namespace kalmo::config {

// Parses the text of a .env file. Blank lines and lines starting with '#' are skipped, an
// "export " prefix is allowed, values may be in single quotes (taken literally) or double
// quotes (with \n, \r, \t, \" and \\ escapes); an unquoted value ends at " #" and is trimmed.
// Lines without '=' or with an invalid name are ignored.
std::map<std::string, std::string> ParsirajEnv(std::string_view tekst);

// Sets every variable of the file that the process environment does not have yet, so the
// real environment always wins. A missing or unreadable file is ignored (returns false).
bool UcitajEnv(const std::string& putanja);

// A variable of the environment, or the default when it is unset or empty.
std::string Promenljiva(const char* ime, const std::string& podrazumevano = "");

}  // namespace kalmo::config
