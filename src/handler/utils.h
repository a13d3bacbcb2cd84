#pragma once
// Small helpers shared by the HTTP handlers: money, phone and month formatting, id parsing, the
// redirect back with the "saved" flag, and two fixed values (VAT-rate codes, backup file names).

#include <cstdint>
#include <string>
#include <string_view>

#include "model/greska.h"

namespace kalmo::handler {

// A malformed id in a path or form: "kalmo: parseID: neispravan ID \"x\": reason".
class NeispravanID : public VrstaGreske<NeispravanID> {
 public:
  using VrstaGreske::VrstaGreske;
};

// Money in dinars with "." between thousands: with 2 decimals "1.234.567,89", with any other
// count whole dinars "1.235". Rounds half away from zero; a negative amount keeps its "-" even
// when it rounds to zero ("-0,00").
std::string formatirajDinare(int decimale, double iznos);

// A number rounded half away from zero, as a plain integer without separators (-2.5 → "-3").
std::string formatirajBroj(double v);

// Serbian phone numbers: "064/123-4567", "+381 64/123-4567"; anything else comes back trimmed.
std::string formatirajTelefon(std::string_view tekst);

// Digits in groups of three joined by "-", the last group taking the remaining one to four.
std::string grupisiTelefon(std::string_view cifre);

// "2025-03" → "Mart 2025"; anything else comes back unchanged.
std::string formatujMesec(std::string_view tekst);

// A decimal 64-bit id with an optional sign. Throws NeispravanID.
std::int64_t parseID(std::string_view tekst);

// Where to send the browser after a successful save: the path and query of the Referer (never
// its host) with "sacuvano=1" added, or the fallback path with "?sacuvano=1".
std::string sacuvanoReferer(std::string_view referer, std::string_view rezervna_putanja);

// The codes of VAT rates: "opsta", "posebna", "oslobodjeno".
bool ValidnaSifraPdvStope(std::string_view sifra);

// Names of automatic backups: "kalmo_" + 8 digits + "_" + 6 digits + ".db", nothing more.
bool JeImeAutomatskogBackupa(std::string_view ime);

}  // namespace kalmo::handler
