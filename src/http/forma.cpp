#include "http/forma.h"
#include "http/tekst.h"

#include <algorithm>
#include <cctype>

namespace kalmo::http {

using tekst::JednakoBezVelicine;
using tekst::Malim;
using tekst::Obrezi;

namespace {

bool PocinjeSa(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

struct Deo {
  Zaglavlja zaglavlja;
  std::string_view sadrzaj;
};

}  // namespace

std::string MedijskiTip(std::string_view ct) {
  return Malim(Obrezi(ct.substr(0, ct.find(';'))));
}

std::optional<std::string> ParametarZaglavlja(std::string_view v, std::string_view ime) {
  // Skip the leading value ("form-data", "multipart/form-data"), then walk name=value pairs;
  // a quoted value may hold ';' and backslash escapes.
  std::size_t i = v.find(';');
  while (i != std::string_view::npos && i < v.size()) {
    ++i;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    std::size_t jednako = i;
    while (jednako < v.size() && v[jednako] != '=' && v[jednako] != ';') ++jednako;
    std::string_view kljuc = Obrezi(v.substr(i, jednako - i));
    if (jednako >= v.size() || v[jednako] == ';') {
      i = jednako < v.size() ? jednako : std::string_view::npos;
      continue;
    }
    std::size_t j = jednako + 1;
    while (j < v.size() && (v[j] == ' ' || v[j] == '\t')) ++j;
    std::string vrednost;
    if (j < v.size() && v[j] == '"') {
      ++j;
      while (j < v.size() && v[j] != '"') {
        if (v[j] == '\\' && j + 1 < v.size()) ++j;
        vrednost += v[j++];
      }
      if (j < v.size()) ++j;  // closing quote
      while (j < v.size() && v[j] != ';') ++j;
    } else {
      std::size_t kraj = v.find(';', j);
      if (kraj == std::string_view::npos) kraj = v.size();
      vrednost = std::string(Obrezi(v.substr(j, kraj - j)));
      j = kraj;
    }
    if (JednakoBezVelicine(kljuc, ime)) return vrednost;
    i = j < v.size() ? j : std::string_view::npos;
  }
  return std::nullopt;
}

Multipart ParsirajMultipart(std::string_view telo, std::string_view granica) {
  if (granica.empty() || granica.size() > 70) throw GreskaMultiparta("multipart: neispravna granica");
  const std::string crte = "--" + std::string(granica);

  // The first delimiter opens the body or follows the preamble on a line of its own.
  std::size_t p;
  if (PocinjeSa(telo, crte)) {
    p = crte.size();
  } else {
    std::size_t n = telo.find("\n" + crte);
    if (n == std::string_view::npos) throw GreskaMultiparta("multipart: nema početne granice");
    p = n + 1 + crte.size();
  }
  if (PocinjeSa(telo.substr(p), "--")) return {};  // a body with no parts

  auto preskociRazmak = [&](std::size_t k) {
    while (k < telo.size() && (telo[k] == ' ' || telo[k] == '\t')) ++k;
    return k;
  };
  // The first delimiter line fixes the line ending of the whole body.
  p = preskociRazmak(p);
  std::string nl;
  if (PocinjeSa(telo.substr(p), "\r\n")) {
    nl = "\r\n";
  } else if (PocinjeSa(telo.substr(p), "\n")) {
    nl = "\n";
  } else {
    throw GreskaMultiparta("multipart: neispravan red granice");
  }
  p += nl.size();
  const std::string delimiter = nl + crte;

  Multipart rezultat;
  std::size_t delova = 0;
  for (;;) {
    if (++delova > kMaksDelova) throw GreskaMultiparta("multipart: previše delova");
    Deo deo;
    // Headers end at an empty line; a part may have none at all.
    std::size_t kraj_zaglavlja;
    std::size_t pocetak_sadrzaja;
    if (PocinjeSa(telo.substr(p), nl)) {
      kraj_zaglavlja = p;
      pocetak_sadrzaja = p + nl.size();
    } else {
      std::size_t k = telo.find(nl + nl, p);
      if (k == std::string_view::npos) throw GreskaMultiparta("multipart: nedovršena zaglavlja dela");
      kraj_zaglavlja = k + nl.size();
      pocetak_sadrzaja = k + 2 * nl.size();
    }
    if (kraj_zaglavlja - p > kMaksZaglavljaDela) throw GreskaMultiparta("multipart: zaglavlja dela su prevelika");
    std::string_view zaglavlja = telo.substr(p, kraj_zaglavlja - p);
    while (!zaglavlja.empty()) {
      std::size_t kr = zaglavlja.find(nl);
      std::string_view red = zaglavlja.substr(0, kr);
      zaglavlja = kr == std::string_view::npos ? std::string_view() : zaglavlja.substr(kr + nl.size());
      std::size_t dvotacka = red.find(':');
      if (dvotacka == std::string_view::npos || dvotacka == 0) throw GreskaMultiparta("multipart: neispravno zaglavlje dela");
      deo.zaglavlja.emplace(std::string(Obrezi(red.substr(0, dvotacka))), std::string(Obrezi(red.substr(dvotacka + 1))));
    }

    // The content runs to the next line that holds the delimiter followed by padding and a
    // line end, or by "--" for the last part; the same bytes elsewhere are content.
    // The blank line after the headers may double as the delimiter's own line end when the
    // content is empty, so the search starts one line end early.
    std::size_t trazi = pocetak_sadrzaja - nl.size();
    bool poslednji = false;
    std::size_t sledeci = 0;
    for (;;) {
      std::size_t d = telo.find(delimiter, trazi);
      if (d == std::string_view::npos) throw GreskaMultiparta("multipart: nema završne granice");
      std::size_t posle = d + delimiter.size();
      bool kraj = PocinjeSa(telo.substr(posle), "--");
      std::size_t k = preskociRazmak(posle);
      if (kraj || PocinjeSa(telo.substr(k), nl)) {
        deo.sadrzaj = d > pocetak_sadrzaja ? telo.substr(pocetak_sadrzaja, d - pocetak_sadrzaja) : std::string_view();
        poslednji = kraj;
        sledeci = k + nl.size();
        break;
      }
      trazi = d + 1;
    }

    auto disp = deo.zaglavlja.find(std::string_view("Content-Disposition"));
    if (disp != deo.zaglavlja.end() && MedijskiTip(disp->second) == "form-data") {
      std::string ime = ParametarZaglavlja(disp->second, "name").value_or("");
      std::optional<std::string> ime_fajla = ParametarZaglavlja(disp->second, "filename");
      if (!ime.empty()) {
        if (ime_fajla && !ime_fajla->empty()) {
          auto ct = deo.zaglavlja.find(std::string_view("Content-Type"));
          rezultat.fajlovi.push_back(Fajl{ime, *ime_fajla,
                                          ct == deo.zaglavlja.end() ? "application/octet-stream" : ct->second,
                                          std::string(deo.sadrzaj)});
        } else {
          // A file input left empty sends filename="": it counts as an empty value, not a file.
          rezultat.polja.emplace_back(ime, std::string(deo.sadrzaj));
        }
      }
    }
    if (poslednji) break;
    p = sledeci;
  }
  return rezultat;
}

void ParsirajTelo(Zahtev& z) {
  if (z.metod != "POST" && z.metod != "PUT" && z.metod != "PATCH") return;
  const std::string ct = z.Zaglavlje("Content-Type");
  const std::string tip = MedijskiTip(ct);
  if (tip == "application/x-www-form-urlencoded") {
    z.forma_vrednosti = ParsirajUpit(z.telo);
  } else if (tip == "multipart/form-data") {
    std::optional<std::string> granica = ParametarZaglavlja(ct, "boundary");
    if (!granica) throw GreskaMultiparta("multipart: nema granice u Content-Type");
    Multipart m = ParsirajMultipart(z.telo, *granica);
    z.forma_vrednosti = std::move(m.polja);
    z.fajlovi = std::move(m.fajlovi);
  }
}

}  // namespace kalmo::http
