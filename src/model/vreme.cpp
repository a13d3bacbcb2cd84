/*
 * Converts between instants and the process's local zone using localtime_r, whose tm_gmtoff and
 * tm_zone fields give the offset and zone abbreviation. A Vreme carries that offset, so its
 * calendar fields and date text are computed in the zone it was made for rather than the current
 * one.
 */
#include "model/vreme.h"

#include <cstdio>
#include <ctime>

namespace kalmo::model {

using namespace std::chrono;

std::int32_t LokalniPomak(sys_seconds t, std::string* skracenica) {
  std::time_t tt = static_cast<std::time_t>(t.time_since_epoch().count());
  std::tm tm{};
  // tm_gmtoff and tm_zone are extensions beyond standard C, available where localtime_r is.
  localtime_r(&tt, &tm);
  if (skracenica != nullptr) *skracenica = tm.tm_zone != nullptr ? tm.tm_zone : "";
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

Vreme Vreme::Sada() { return Lokalno(time_point_cast<nanoseconds>(system_clock::now())); }

// time_t holds whole seconds, so the offset is looked up for the second containing the instant;
// floor rounds down, so an instant 0.5 s before the epoch uses the offset at -1 s.
Vreme Vreme::Lokalno(sys_time<nanoseconds> utc) { return {utc, LokalniPomak(floor<seconds>(utc))}; }

Vreme Vreme::Datum(int godina, int mesec, int dan) {
  year_month_day ymd{year{godina}, month{static_cast<unsigned>(mesec)}, day{static_cast<unsigned>(dan)}};
  return {sys_days(ymd), 0};
}

Kalendar Vreme::UKalendar() const {
  // The offset is added before splitting into day and time: 23:30 UTC with pomak 3600 yields 00:30
  // on the next calendar day.
  auto lokalno = utc + seconds(pomak);
  auto dani = floor<days>(lokalno);
  year_month_day ymd(dani);
  hh_mm_ss<nanoseconds> vreme(lokalno - dani);
  Kalendar k;
  k.godina = static_cast<int>(ymd.year());
  k.mesec = static_cast<int>(static_cast<unsigned>(ymd.month()));
  k.dan = static_cast<int>(static_cast<unsigned>(ymd.day()));
  k.sat = static_cast<int>(vreme.hours().count());
  k.minut = static_cast<int>(vreme.minutes().count());
  k.sekund = static_cast<int>(vreme.seconds().count());
  k.nanosekund = vreme.subseconds().count();
  return k;
}

std::string Vreme::DatumTekst() const {
  Kalendar k = UKalendar();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", k.godina, k.mesec, k.dan);
  return buf;
}

}  // namespace kalmo::model
