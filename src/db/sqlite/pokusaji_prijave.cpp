/*
 * Records sign-in attempts by IP and answers the throttle's questions: how many failures an IP has
 * had since a moment, and when the last of them happened. It also purges old rows. Every moment is
 * bound through UTCSekunde, so it compares as text with the vreme column.
 */
#include "db/sqlite/pokusaji_prijave.h"

#include "db/sqlite/utils.h"
#include "db/sqlite/vreme.h"
#include "model/greska.h"

namespace kalmo::sqlite {

void PokusajiPrijaveRepo::Zabelezi(const std::string& ip, const std::string& korisnicko_ime, bool uspeh) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "INSERT INTO pokusaji_prijave (ip, korisnicko_ime, uspeh) VALUES (?, ?, ?)");
    st.bind(1, ip);
    st.bind(2, korisnicko_ime);
    // Stored as 1 or 0; both queries below count only rows with uspeh = 0.
    st.bind(3, uspeh ? 1 : 0);
    st.exec();
  } catch (...) {
    Omotaj("kalmo: PokusajiPrijaveRepo.Zabeleži");
  }
}

std::int64_t PokusajiPrijaveRepo::BrojNeuspeha(const std::string& ip, const model::Vreme& od) const {
  try {
    auto veza = baza_->Pozajmi();
    // The comparison is strict: with od at 12:00:00, a failure at 12:00:00 is not counted but one
    // at 12:00:01 is.
    SQLite::Statement st(*veza, "SELECT COUNT(*) FROM pokusaji_prijave WHERE ip = ? AND uspeh = 0 AND vreme > ?");
    st.bind(1, ip);
    st.bind(2, UTCSekunde(od));
    // COUNT always yields exactly one row, so the step's result is not checked.
    st.executeStep();
    return st.getColumn(0).getInt64();
  } catch (...) {
    Omotaj("kalmo: PokusajiPrijaveRepo.BrojNeuspeha");
  }
}

std::optional<model::Vreme> PokusajiPrijaveRepo::VremePoslednjeg(const std::string& ip, const model::Vreme& od) const {
  std::string tekst;
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "SELECT MAX(vreme) FROM pokusaji_prijave WHERE ip = ? AND uspeh = 0 AND vreme > ?");
    st.bind(1, ip);
    st.bind(2, UTCSekunde(od));
    st.executeStep();
    // MAX over no matching rows still yields one row holding NULL, which means no failures in the
    // window.
    if (st.getColumn(0).isNull()) return std::nullopt;
    tekst = st.getColumn(0).getString();
  } catch (...) {
    Omotaj("kalmo: PokusajiPrijaveRepo.VremePoslednjeg");
  }
  // Parsing happens outside the try block, so a bad time value gets its own "parse" message
  // instead of being wrapped by Omotaj.
  auto v = ParsirajVreme(tekst);
  if (!v) throw Greska("kalmo: PokusajiPrijaveRepo.VremePoslednjeg: parse: neprepoznat oblik vremena \"" + tekst + "\"");
  return v;
}

void PokusajiPrijaveRepo::ObrisiStare(const model::Vreme& pre) const {
  try {
    auto veza = baza_->Pozajmi();
    // Strictly earlier rows only: a row timed exactly at pre is kept.
    SQLite::Statement st(*veza, "DELETE FROM pokusaji_prijave WHERE vreme < ?");
    st.bind(1, UTCSekunde(pre));
    st.exec();
  } catch (...) {
    Omotaj("kalmo: PokusajiPrijaveRepo.ObrisiStare");
  }
}

}  // namespace kalmo::sqlite
