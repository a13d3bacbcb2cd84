#pragma once
// A moment in time together with the zone offset it is shown in, the way stored timestamps
// come back from the database: the same instant compares equal whatever the offset.

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>

namespace kalmo::model {

struct Kalendar {
  int godina = 1970, mesec = 1, dan = 1, sat = 0, minut = 0, sekund = 0;
  std::int64_t nanosekund = 0;
};

struct Vreme {
  std::chrono::sys_time<std::chrono::nanoseconds> utc{};
  std::int32_t pomak = 0;  // seconds east of UTC

  // Now, in the process's local zone.
  static Vreme Sada();
  // The instant in the local zone of the process (offset valid at that instant).
  static Vreme Lokalno(std::chrono::sys_time<std::chrono::nanoseconds> utc);
  static Vreme UTC(std::chrono::sys_time<std::chrono::nanoseconds> utc) { return {utc, 0}; }
  // Midnight UTC of a calendar date, the way a "YYYY-MM-DD" text is read.
  static Vreme Datum(int godina, int mesec, int dan);

  // Calendar fields in this value's own offset.
  Kalendar UKalendar() const;
  // "YYYY-MM-DD" in this value's own offset.
  std::string DatumTekst() const;
  Vreme UZoni(std::int32_t novi_pomak) const { return {utc, novi_pomak}; }
  Vreme Lokalno() const { return Lokalno(utc); }

  bool operator==(const Vreme& o) const { return utc == o.utc; }
  std::strong_ordering operator<=>(const Vreme& o) const { return utc <=> o.utc; }
};

// Offset east of UTC, in seconds, of the process's local zone at an instant, and the zone's
// abbreviation there ("CET"; empty when the zone has none).
std::int32_t LokalniPomak(std::chrono::sys_seconds t, std::string* skracenica = nullptr);

}  // namespace kalmo::model
