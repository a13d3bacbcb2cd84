#pragma once
// The authentication log: one plain line per sign-in event, in its own file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmo::auth {

// Events and reasons of the sign-in handler.
inline constexpr std::string_view kDogadjajUspeh = "[SUCCESS]";
inline constexpr std::string_view kDogadjajNeuspeh = "[FAILED]";
inline constexpr std::string_view kDogadjajZakljucano = "[LOCKED]";
inline constexpr std::string_view kRazlogOk = "ok";
inline constexpr std::string_view kRazlogNepoznatKorisnik = "wrong_user";
inline constexpr std::string_view kRazlogPogresnaLozinka = "wrong_password";
inline constexpr std::string_view kRazlogNalogNeaktivan = "nalog_neaktivan";
inline constexpr std::string_view kRazlogPrevisePokusaja = "too_many_attempts";

// Opens the log at the first path whose folder can be made (0755) and whose file opens for
// appending (created 0640: sign-in names and addresses are not for every local user), and
// reports the path through the process log. With no usable path the lines go to standard
// output. Returns the path in use. Calling it again replaces the previous file.
std::optional<std::string> InitAuthLog();
std::optional<std::string> InitAuthLog(const std::vector<std::string>& kandidati);

// Writes "YYYY-MM-DD HH:MM:SS event user=… ip=… reason=…" in local time. Every control
// character of every field is written as \xNN (and a backslash as \\), so a name typed with a
// line break cannot forge a line. Nothing is written before InitAuthLog.
void ZapisiAuthLog(std::string_view dogadjaj, std::string_view ip, std::string_view korisnik,
                   std::string_view razlog);

// The escaping above (exposed for tests).
std::string BezKontrolnih(std::string_view tekst);

}  // namespace kalmo::auth
