/*
 * Serves files from a res::FajlSistem under a URL prefix, with folder listings, validators,
 * conditional answers and single byte ranges. Staticki returns a handler that checks the raw path
 * before decoding it, stats it, and then either lists a folder or loads the file. The ETag is a
 * hash of the whole contents, taken before any range is cut. Conditional headers are answered
 * before Content-Type and the body are set. ProcitajOpseg turns a Range header into inclusive
 * offsets that the handler then applies to the loaded bytes.
 */
#include "http/statika.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "http/sniff.h"
#include "http/tekst.h"

namespace kalmo::http {

using tekst::JednakoBezVelicine;
using tekst::Malim;
using tekst::Obrezi;

namespace {

// Escapes the characters that could end a double-quoted href value or start markup; the listing
// uses it for both the href and the link text.
std::string HtmlIzlaz(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// FNV-1a: a cheap fingerprint of the contents for the ETag.
std::string Otisak(std::string_view s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // The hash is written as 16 zero-padded hex digits inside double quotes, the quoted form an ETag
  // takes; that is 19 bytes with the NUL, which fits.
  char buf[24];
  std::snprintf(buf, sizeof buf, "\"%016llx\"", static_cast<unsigned long long>(h));
  return buf;
}

std::string_view BezSlabog(std::string_view etag) {
  if (etag.substr(0, 2) == "W/") etag.remove_prefix(2);
  return etag;
}

// If-None-Match compares weakly: "W/" does not matter.
bool PoklapaSeNeki(std::string_view lista, std::string_view etag) {
  // Splits the header on commas and trims each item, so `"x", W/"abc"` matches an ETag `"abc"` on
  // its second item; a lone * matches any file.
  while (!lista.empty()) {
    std::size_t zarez = lista.find(',');
    std::string_view e = Obrezi(lista.substr(0, zarez));
    lista = zarez == std::string_view::npos ? std::string_view() : lista.substr(zarez + 1);
    if (e == "*" || BezSlabog(e) == BezSlabog(etag)) return true;
  }
  return false;
}

// Encoded dots, slashes, backslashes and NUL bytes in a path are never a real file name.
bool SumnjivoKodiranje(std::string_view sirovo) {
  // The loop stops two bytes before the end, so every % it checks has two characters after it.
  // Malim makes "%2F" and "%2f" equal, so "a%2F..%2Fb" is refused before decoding could turn those
  // codes into slashes.
  for (std::size_t i = 0; i + 2 < sirovo.size(); ++i) {
    if (sirovo[i] != '%') continue;
    std::string k = Malim(sirovo.substr(i + 1, 2));
    if (k == "2e" || k == "2f" || k == "5c" || k == "00") return true;
  }
  return false;
}

bool ZahtevZaCitanje(const Zahtev& z) { return z.metod == "GET" || z.metod == "HEAD"; }

}  // namespace

std::string TipPoEkstenziji(std::string_view ime) {
  std::size_t tacka = ime.rfind('.');
  // With no dot, or with a slash after the last dot, the dot belongs to a folder name (e.g.
  // "v1.2/LICENSE") and there is no extension.
  if (tacka == std::string_view::npos || ime.find('/', tacka) != std::string_view::npos) return {};
  std::string ext = Malim(ime.substr(tacka));
  static const std::pair<const char*, const char*> kTipovi[] = {
      {".js", "text/javascript; charset=utf-8"},  {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},        {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},       {".json", "application/json"},
      {".map", "application/json"},               {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},        {".svg", "image/svg+xml"},
      {".png", "image/png"},                      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},                    {".gif", "image/gif"},
      {".webp", "image/webp"},                    {".ico", "image/x-icon"},
      {".avif", "image/avif"},                    {".woff", "font/woff"},
      {".woff2", "font/woff2"},                   {".ttf", "font/ttf"},
      {".pdf", "application/pdf"},                {".wasm", "application/wasm"},
  };
  for (const auto& [e, t] : kTipovi) {
    if (ext == e) return t;
  }
  return {};
}

IshodOpsega ProcitajOpseg(std::string_view range, std::uint64_t velicina, Opseg& opseg) {
  range = Obrezi(range);
  if (range.substr(0, 6) != "bytes=") return IshodOpsega::Ceo;
  std::string_view zadato = Obrezi(range.substr(6));
  if (zadato.find(',') != std::string_view::npos) return IshodOpsega::Ceo;
  std::size_t crta = zadato.find('-');
  if (crta == std::string_view::npos) return IshodOpsega::Ceo;
  auto broj = [](std::string_view s, std::uint64_t& v) {
    s = Obrezi(s);
    // At most 18 digits keeps v * 10 + digit below 2^64. A sign, an inner space or an empty part
    // fails, and the whole file is then served.
    if (s.empty() || s.size() > 18) return false;
    v = 0;
    for (char c : s) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
  };
  std::string_view a = Obrezi(zadato.substr(0, crta)), b = Obrezi(zadato.substr(crta + 1));
  std::uint64_t x = 0, y = 0;
  if (a.empty()) {
    // "bytes=-N": the last N bytes.
    if (!broj(b, y)) return IshodOpsega::Ceo;
    if (y == 0 || velicina == 0) return IshodOpsega::Nezadovoljiv;
    // A suffix longer than the file starts at 0: for size 1000, "-200" gives 800–999 and "-5000"
    // gives 0–999.
    opseg.od = y >= velicina ? 0 : velicina - y;
    opseg.do_ = velicina - 1;
    return IshodOpsega::Deo;
  }
  if (!broj(a, x)) return IshodOpsega::Ceo;
  if (b.empty()) {
    y = velicina == 0 ? 0 : velicina - 1;
  } else {
    if (!broj(b, y) || y < x) return IshodOpsega::Ceo;
    // An end past the file is cut to the last byte, so "500-5000" on 1000 bytes gives 500–999.
    if (y >= velicina) y = velicina == 0 ? 0 : velicina - 1;
  }
  // A start at or past the end is unsatisfiable. For an empty file every start is, so "0-" on 0
  // bytes gives 416.
  if (x >= velicina) return IshodOpsega::Nezadovoljiv;
  opseg.od = x;
  opseg.do_ = y;
  return IshodOpsega::Deo;
}

Obrada Staticki(std::shared_ptr<const res::FajlSistem> fs, OpcijeStatike op) {
  return [fs = std::move(fs), op = std::move(op)](Zahtev& z, Odgovor& o) {
    if (!op.politika_sadrzaja.empty()) o.Postavi("Content-Security-Policy", op.politika_sadrzaja);
    auto nema = [&] { o.Tekst(404, "404 stranica nije pronađena"); };

    // The raw target is preferred so encoded characters are still visible to SumnjivoKodiranje.
    // The prefix must also match byte for byte before anything is decoded.
    std::string_view sirovo = z.sirova_putanja.empty() ? std::string_view(z.putanja) : std::string_view(z.sirova_putanja);
    sirovo = sirovo.substr(0, sirovo.find('?'));
    if (sirovo.substr(0, op.prefiks.size()) != op.prefiks) return nema();
    std::string_view ostatak_sirov = sirovo.substr(op.prefiks.size());
    if (SumnjivoKodiranje(ostatak_sirov)) return nema();
    const std::string putanja = DekodirajURL(ostatak_sirov, false);
    if (!res::BezbednaPutanja(putanja)) return nema();
    std::optional<res::Info> info = fs->Stat(putanja);
    if (!info) return nema();

    if (info->folder) {
      if (!op.listanje) return nema();
      // A folder without a trailing slash is redirected, so the relative hrefs of its listing
      // resolve inside it. The redirect uses the raw path, which keeps its original encoding. An
      // empty path (the prefix itself) skips this step.
      if (!putanja.empty() && putanja.back() != '/') {
        o.Preusmeri(std::string(sirovo) + "/", 301);
        return;
      }
      std::vector<res::Unos> unosi;
      try {
        unosi = fs->Lista(putanja);
      } catch (const std::exception&) {
        return nema();
      }
      std::string html = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
      for (const auto& u : unosi) {
        std::string ime = u.ime + (u.folder ? "/" : "");
        // The href is the percent-encoded name, then HTML-escaped; the link text is the plain
        // name, escaped, with "/" added for folders.
        html += "<a href=\"" + HtmlIzlaz(KodirajURL(u.ime)) + (u.folder ? "/" : "") + "\">" + HtmlIzlaz(ime) + "</a>\n";
      }
      html += "</pre>\n";
      o.Postavi("Cache-Control", op.cache_control);
      o.HTML(200, std::move(html));
      return;
    }

    // Pogledaj may hand over the bytes without a read; otherwise Procitaj loads them. A file that
    // vanished after Stat answers 404.
    std::optional<std::string_view> pogled = fs->Pogledaj(putanja);
    std::string sadrzaj;
    if (pogled) {
      sadrzaj.assign(*pogled);
    } else {
      std::optional<std::string> procitan = fs->Procitaj(putanja);
      if (!procitan) return nema();
      sadrzaj = std::move(*procitan);
    }
    // The fingerprint covers the whole file, so every range of one version shares an ETag and
    // If-Range can compare against it.
    const std::string etag = Otisak(sadrzaj);
    o.Postavi("Cache-Control", op.cache_control);
    o.Postavi("ETag", etag);
    o.Postavi("Accept-Ranges", "bytes");
    if (info->izmenjen > 0) o.Postavi("Last-Modified", HttpDatum(info->izmenjen));

    // Conditional requests: If-None-Match first; If-Modified-Since only without it.
    const std::string inm = z.Zaglavlje("If-None-Match");
    if (!inm.empty()) {
      if (PoklapaSeNeki(inm, etag)) {
        // A match on GET or HEAD means the client's copy is current. For other methods the
        // precondition fails with 412.
        o.status = ZahtevZaCitanje(z) ? 304 : 412;
        return;
      }
    } else if (ZahtevZaCitanje(z) && info->izmenjen > 0) {
      // This check is skipped when there is no Last-Modified time or the date does not parse. A
      // file not changed since the given date answers 304.
      if (auto ims = ParsirajHttpDatum(z.Zaglavlje("If-Modified-Since")); ims && info->izmenjen <= *ims) {
        o.status = 304;
        return;
      }
    }

    std::string tip = TipPoEkstenziji(putanja);
    if (tip.empty()) tip = DetektujTip(sadrzaj);
    o.Postavi("Content-Type", tip);

    std::string range = z.Zaglavlje("Range");
    if (!range.empty() && ZahtevZaCitanje(z)) {
      // If-Range: the range holds only while the client's copy is still the current one.
      std::string if_range = z.Zaglavlje("If-Range");
      if (!if_range.empty()) {
        // A quoted value is an ETag compared byte for byte, so a weak W/ tag never matches.
        // Anything else is read as a date and must equal Last-Modified exactly. A mismatch drops
        // the range and serves the whole file with 200.
        bool vazi = if_range.front() == '"' ? if_range == etag
                                            : (info->izmenjen > 0 && ParsirajHttpDatum(if_range) == info->izmenjen);
        if (!vazi) range.clear();
      }
    }
    Opseg opseg;
    IshodOpsega ishod = range.empty() || !ZahtevZaCitanje(z) ? IshodOpsega::Ceo : ProcitajOpseg(range, sadrzaj.size(), opseg);
    if (ishod == IshodOpsega::Nezadovoljiv) {
      o.Tekst(416, "416 opseg nije zadovoljiv");
      o.Postavi("Content-Range", "bytes */" + std::to_string(sadrzaj.size()));
      return;
    }
    o.status = 200;
    if (ishod == IshodOpsega::Deo) {
      o.status = 206;
      o.Postavi("Content-Range", "bytes " + std::to_string(opseg.od) + "-" + std::to_string(opseg.do_) + "/" +
                                     std::to_string(sadrzaj.size()));
      // do_ is inclusive, hence the +1: the range 500–999 takes 500 bytes.
      sadrzaj = sadrzaj.substr(opseg.od, opseg.do_ - opseg.od + 1);
    }
    o.telo = std::move(sadrzaj);
  };
}

}  // namespace kalmo::http
