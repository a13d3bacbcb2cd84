/*
 * Reads and writes rows of the korisnici table, borrowing one pooled connection per call.
 * Single-row reads go through Jedan and the list through Lista; both select the columns Kolone
 * builds and fill model::Korisnik with Citaj in that same order. Jedan deciphers the TOTP secret
 * with kljuc_, SacuvajTotpTajnu enciphers it on the way in, and the list never carries it. Simple
 * updates share Azuriraj, which prepares the SQL, binds through a callback and runs it. Failures
 * leave through Omotaj with "kalmo: korisnici." and the operation name, and ZasifrujPostojeceTotp
 * enciphers secrets still stored in clear.
 */
#include "db/sqlite/korisnici.h"

#include <utility>

#include "auth/kripto.h"
#include "db/greske.h"
#include "db/sqlite/utils.h"
#include "log/log.h"

namespace kalmo::sqlite {

namespace {

// The user columns in the order Citaj reads them, NULLs replaced by what a new row holds.
// The list reads neither the password hash nor the secret itself.
std::string Kolone(bool za_listu) {
  // For the list, the hash column becomes '' and the secret becomes '-' when one is set, so Citaj
  // still sets TotpUkljucen while no secret text leaves the database.
  return std::string("id, korisnicko_ime, ") + (za_listu ? "''" : "lozinka_hash") + ", uloga, aktivan, " +
         (za_listu ? "CASE WHEN COALESCE(totp_tajna, '') = '' THEN '' ELSE '-' END" : "COALESCE(totp_tajna, '')") +
         ", COALESCE(lokalna_tema, ''), koristi_lokalnu_temu, datum_kreiranja, COALESCE(lokalna_pozadina, ''), "
         "COALESCE(lokalna_pozadina_opacity, '50'), COALESCE(lokalna_pozadina_blur, '12'), "
         "COALESCE(lokalna_pozadina_blur_pozadine, '0'), COALESCE(lokalna_pozadina_glass_opacity, '10'), "
         "COALESCE(avatar_putanja, ''), COALESCE(lokalna_animacija, ''), COALESCE(lokalni_hover, ''), "
         "COALESCE(lokalna_brzina_animacije, '') FROM korisnici";
}

// Reads by column index, so the order here must match Kolone; a column added to one must be added
// to the other at the same position.
model::Korisnik Citaj(SQLite::Statement& r) {
  model::Korisnik k;
  k.ID = r.getColumn(0).getInt64();
  k.KorisnickoIme = Tekst(r, 1);
  k.LozinkaHash = Tekst(r, 2);
  k.Uloga = Tekst(r, 3);
  k.Aktivan = r.getColumn(4).getInt64() == 1;
  k.TotpTajna = Tekst(r, 5);
  // For list rows this is true from the '-' marker alone.
  k.TotpUkljucen = !k.TotpTajna.empty();
  k.LokalnaTema = Tekst(r, 6);
  k.KoristiLokalnuTemu = r.getColumn(7).getInt64() == 1;
  k.DatumKreiranja = Vreme(r, 8);
  k.LokalnaPozadina = Tekst(r, 9);
  k.LokalnaPozadinaOpacity = Tekst(r, 10);
  k.LokalnaPozadinaBlur = Tekst(r, 11);
  k.LokalnaPozadinaBlurPozadine = Tekst(r, 12);
  k.LokalnaPozadinaGlassOpacity = Tekst(r, 13);
  k.AvatarPutanja = Tekst(r, 14);
  k.LokalnaAnimacija = Tekst(r, 15);
  k.LokalniHover = Tekst(r, 16);
  k.LokalnaBrzinaAnimacije = Tekst(r, 17);
  return k;
}

// A secret that does not decipher stays as stored: one still in clear keeps working until
// start-up enciphers it.
void Desifruj(model::Korisnik& k, const std::string& kljuc) {
  // Users without a secret skip the decipher call.
  if (k.TotpTajna.empty()) return;
  try {
    k.TotpTajna = auth::Desifruj(k.TotpTajna, kljuc);
  } catch (const std::exception&) {
  }
}

}  // namespace

// The uslov text is spliced into the SQL, so callers pass fixed conditions with ? placeholders and
// bind the values through vezi. Only the first matching row is read.
model::Korisnik KorisniciRepo::Jedan(const char* operacija, const char* uslov,
                                     const std::function<void(SQLite::Statement&)>& vezi) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "SELECT " + Kolone(false) + " WHERE " + uslov);
    vezi(st);
    // Thrown inside the try, so a missing row also goes out through Omotaj with the operation
    // name.
    if (!st.executeStep()) throw db::ErrNemaRedova();
    model::Korisnik k = Citaj(st);
    Desifruj(k, kljuc_);
    return k;
  } catch (...) {
    Omotaj(std::string("kalmo: korisnici.") + operacija);
  }
}

// The exec result is not checked: an id with no row changes nothing and raises no error.
void KorisniciRepo::Azuriraj(const char* operacija, const char* sql,
                             const std::function<void(SQLite::Statement&)>& vezi) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, sql);
    vezi(st);
    st.exec();
  } catch (...) {
    Omotaj(std::string("kalmo: korisnici.") + operacija);
  }
}

model::Korisnik KorisniciRepo::Kreiraj(const std::string& korisnicko_ime, const std::string& lozinka_hash,
                                       const std::string& uloga) const {
  std::int64_t id = 0;
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "INSERT INTO korisnici (korisnicko_ime, lozinka_hash, uloga) VALUES (?, ?, ?)");
    st.bind(1, korisnicko_ime);
    st.bind(2, lozinka_hash);
    st.bind(3, uloga);
    st.exec();
    // The last insert rowid belongs to the connection, so it must be read before veza returns to
    // the pool and another caller inserts on it.
    id = veza->getLastInsertRowid();
  } catch (...) {
    Omotaj("kalmo: korisnici.Kreiraj");
  }
  try {
    // Reads the row back on a new borrow so the result carries the columns the INSERT left to the
    // database, such as aktivan and datum_kreiranja.
    return DohvatiPoID(id);
  } catch (...) {
    Omotaj("kalmo: korisnici.Kreiraj");
  }
}

model::Korisnik KorisniciRepo::DohvatiPoImenu(const std::string& ime) const {
  return Jedan("DohvatiPoImenu", "korisnicko_ime = ?", [&](SQLite::Statement& st) { st.bind(1, ime); });
}

model::Korisnik KorisniciRepo::DohvatiPoID(std::int64_t id) const {
  return Jedan("DohvatiPoID", "id = ?", [&](SQLite::Statement& st) { st.bind(1, static_cast<std::int64_t>(id)); });
}

std::vector<model::Korisnik> KorisniciRepo::Lista() const {
  std::vector<model::Korisnik> svi;
  try {
    auto veza = baza_->Pozajmi();
    // id breaks ties, so users created with the same timestamp keep a stable order.
    SQLite::Statement st(*veza, "SELECT " + Kolone(true) + " ORDER BY datum_kreiranja ASC, id ASC");
    while (st.executeStep()) {
      svi.push_back(Citaj(st));
      // Drops the '-' marker; TotpUkljucen keeps the value Citaj derived from it.
      svi.back().TotpTajna.clear();
    }
  } catch (...) {
    Omotaj("kalmo: korisnici.Lista");
  }
  return svi;
}

void KorisniciRepo::SacuvajAvatar(std::int64_t id, const std::string& putanja) const {
  Azuriraj("SacuvajAvatar", "UPDATE korisnici SET avatar_putanja = ? WHERE id = ?", [&](SQLite::Statement& st) {
    st.bind(1, putanja);
    st.bind(2, static_cast<std::int64_t>(id));
  });
}

void KorisniciRepo::SacuvajLokalnuPozadinu(std::int64_t id, const std::string& pozadina, const std::string& opacity,
                                           const std::string& blur, const std::string& blur_pozadine,
                                           const std::string& glass_opacity) const {
  Azuriraj("SacuvajLokalnuPozadinu",
           "UPDATE korisnici SET lokalna_pozadina = ?, lokalna_pozadina_opacity = ?, lokalna_pozadina_blur = ?, "
           "lokalna_pozadina_blur_pozadine = ?, lokalna_pozadina_glass_opacity = ? WHERE id = ?",
           [&](SQLite::Statement& st) {
             st.bind(1, pozadina);
             st.bind(2, opacity);
             st.bind(3, blur);
             st.bind(4, blur_pozadine);
             st.bind(5, glass_opacity);
             st.bind(6, static_cast<std::int64_t>(id));
           });
}

void KorisniciRepo::SacuvajLokalnuTemu(std::int64_t id, const std::string& tema, bool koristi) const {
  Azuriraj("SacuvajLokalnuTemu", "UPDATE korisnici SET lokalna_tema = ?, koristi_lokalnu_temu = ? WHERE id = ?",
           [&](SQLite::Statement& st) {
             VeziTekstIliNull(st, 1, tema);
             st.bind(2, koristi ? 1 : 0);
             st.bind(3, static_cast<std::int64_t>(id));
           });
}

void KorisniciRepo::SacuvajLokalnuAnimaciju(std::int64_t id, const std::string& vrednost) const {
  Azuriraj("SacuvajLokalnuAnimaciju", "UPDATE korisnici SET lokalna_animacija = ? WHERE id = ?",
           [&](SQLite::Statement& st) {
             VeziTekstIliNull(st, 1, vrednost);
             st.bind(2, static_cast<std::int64_t>(id));
           });
}

void KorisniciRepo::SacuvajLokalniHover(std::int64_t id, const std::string& vrednost) const {
  Azuriraj("SacuvajLokalniHover", "UPDATE korisnici SET lokalni_hover = ? WHERE id = ?", [&](SQLite::Statement& st) {
    VeziTekstIliNull(st, 1, vrednost);
    st.bind(2, static_cast<std::int64_t>(id));
  });
}

void KorisniciRepo::SacuvajLokalnuBrzinuAnimacije(std::int64_t id, const std::string& vrednost) const {
  // The column takes no NULL: an empty value is stored as ''.
  Azuriraj("SacuvajLokalnuBrzinuAnimacije", "UPDATE korisnici SET lokalna_brzina_animacije = ? WHERE id = ?",
           [&](SQLite::Statement& st) {
             st.bind(1, vrednost);
             st.bind(2, static_cast<std::int64_t>(id));
           });
}

void KorisniciRepo::AzurirajUlogu(std::int64_t id, const std::string& uloga) const {
  Azuriraj("AzurirajUlogu", "UPDATE korisnici SET uloga = ? WHERE id = ?", [&](SQLite::Statement& st) {
    st.bind(1, uloga);
    st.bind(2, static_cast<std::int64_t>(id));
  });
}

void KorisniciRepo::AzurirajAktivan(std::int64_t id, bool aktivan) const {
  Azuriraj("AzurirajAktivan", "UPDATE korisnici SET aktivan = ? WHERE id = ?", [&](SQLite::Statement& st) {
    st.bind(1, aktivan ? 1 : 0);
    st.bind(2, static_cast<std::int64_t>(id));
  });
}

void KorisniciRepo::PromeniLozinku(std::int64_t id, const std::string& lozinka_hash) const {
  Azuriraj("PromeniLozinku", "UPDATE korisnici SET lozinka_hash = ? WHERE id = ?", [&](SQLite::Statement& st) {
    st.bind(1, lozinka_hash);
    st.bind(2, static_cast<std::int64_t>(id));
  });
}

void KorisniciRepo::SacuvajTotpTajnu(std::int64_t id, const std::string& tajna) const {
  std::string zapis;
  // An empty secret is not enciphered and goes to VeziTekstIliNull as is; a cipher failure throws
  // before any row changes.
  if (!tajna.empty()) {
    try {
      zapis = auth::Sifruj(tajna, kljuc_);
    } catch (...) {
      Omotaj("kalmo: korisnici.SacuvajTotpTajnu");
    }
  }
  Azuriraj("SacuvajTotpTajnu", "UPDATE korisnici SET totp_tajna = ? WHERE id = ?", [&](SQLite::Statement& st) {
    VeziTekstIliNull(st, 1, zapis);
    st.bind(2, static_cast<std::int64_t>(id));
  });
}

void KorisniciRepo::Obrisi(std::int64_t id) const {
  Azuriraj("Obrisi", "DELETE FROM korisnici WHERE id = ?",
           [&](SQLite::Statement& st) { st.bind(1, static_cast<std::int64_t>(id)); });
}

bool KorisniciRepo::PostojiIjedan() const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "SELECT EXISTS (SELECT 1 FROM korisnici)");
    st.executeStep();
    return st.getColumn(0).getInt64() == 1;
  } catch (...) {
    Omotaj("kalmo: korisnici.PostojiIjedan");
  }
}

bool KorisniciRepo::KreirajPrvog(const std::string& korisnicko_ime, const std::string& lozinka_hash,
                                 const std::string& uloga) const {
  try {
    // A writing transaction begins IMMEDIATE, so the existence check and the insert hold the write
    // lock together and two first-run requests cannot both find the table empty; the second waits
    // and then sees the row.
    Transakcija tx(*baza_);
    SQLite::Statement ima(tx.db(), "SELECT EXISTS (SELECT 1 FROM korisnici)");
    ima.executeStep();
    // Returning here leaves the transaction uncommitted; its destructor rolls back, which undoes
    // nothing since nothing was written.
    if (ima.getColumn(0).getInt64() == 1) return false;
    SQLite::Statement st(tx.db(), "INSERT INTO korisnici (korisnicko_ime, lozinka_hash, uloga) VALUES (?, ?, ?)");
    st.bind(1, korisnicko_ime);
    st.bind(2, lozinka_hash);
    st.bind(3, uloga);
    st.exec();
    tx.Potvrdi();
    return true;
  } catch (...) {
    Omotaj("kalmo: korisnici.KreirajPrvog");
  }
}

int ZasifrujPostojeceTotp(Baza& baza, const std::string& kljuc) {
  int sifrovano = 0;
  try {
    std::vector<std::pair<std::int64_t, std::string>> ciste;
    {
      auto veza = baza.Pozajmi();
      SQLite::Statement st(*veza, "SELECT id, totp_tajna FROM korisnici WHERE totp_tajna IS NOT NULL AND totp_tajna != ''");
      while (st.executeStep()) {
        std::int64_t id = st.getColumn(0).getInt64();
        std::string vrednost = Tekst(st, 1);
        try {
          // Only whether it deciphers matters; the result is discarded.
          auth::Desifruj(vrednost, kljuc);
          continue;  // already enciphered under this key
        } catch (const std::exception&) {
        }
        // A value that neither deciphers nor looks like a clear secret is left untouched and only
        // logged.
        if (auth::IzgledaKaoCistaTajna(vrednost)) {
          ciste.emplace_back(id, std::move(vrednost));
        } else {
          log::Warn("TOTP tajna se ne može dešifrovati ovim ključem; ostavljena je nepromenjena",
                    {{"korisnik_id", id}});
        }
      }
    }
    // Each update runs on its own borrowed connection outside any transaction; if one fails, rows
    // updated earlier stay enciphered and a later run skips them because they now decipher.
    for (const auto& [id, tajna] : ciste) {
      std::string zapis = auth::Sifruj(tajna, kljuc);
      auto veza = baza.Pozajmi();
      SQLite::Statement st(*veza, "UPDATE korisnici SET totp_tajna = ? WHERE id = ?");
      st.bind(1, zapis);
      st.bind(2, static_cast<std::int64_t>(id));
      st.exec();
      ++sifrovano;
    }
  } catch (...) {
    Omotaj("kalmo: korisnici.ZasifrujPostojeceTotp");
  }
  // Counts only secrets enciphered in this run, not those that were already enciphered.
  return sifrovano;
}

}  // namespace kalmo::sqlite
