// A warehouse-like table of 1,000 rows with several formatting functions per row, rendered by the
// template engine and built by hand with string appends; both give the same bytes.

#include <benchmark/benchmark.h>
#include <time.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "handler/kes.h"
#include "handler/utils.h"
#include "tmpl/tmpl.h"

namespace {

using json = nlohmann::json;
using kalmo::handler::formatirajBroj;
using kalmo::handler::formatirajDinare;
using kalmo::handler::formatirajTelefon;

// Each benchmark reports rows per second from this count.
constexpr int kRedova = 1000;

// Priprema's constructor requires Rucno to produce exactly this output, so any change here needs
// the same change in Rucno.
const char* kSablon = R"(<table class="tabela">
<thead><tr><th>Šifra</th><th>Naziv</th><th>Kategorija</th><th>Stanje</th><th>Nabavna</th><th>Prodajna</th><th>Dobavljač</th></tr></thead>
<tbody>
{%- for a in Artikli %}
<tr class="{{ "arhiviran" if a.Arhiviran else "aktivan" }}"><td>{{ a.Sifra }}</td><td><a href="/magacin/kartica/{{ a.ID }}">{{ a.Naziv }}</a></td><td>{{ a.Kategorija }}</td><td>{{ formatBroj(a.Kolicina) }}</td><td>{{ a.NabavnaCena | dinari }}</td><td>{{ a.ProdajnaCena | dinari }}</td><td>{{ a.Telefon | telefon }}</td></tr>
{%- else %}
<tr><td colspan="7">Nema artikala.</td></tr>
{%- endfor %}
</tbody>
</table>
)";

struct Artikal {
  std::int64_t id;
  std::string sifra, naziv, kategorija, telefon;
  double kolicina, nabavna, prodajna;
  bool arhiviran;
};

// Names hold quotes, angle brackets and '&' so that escaping has work to do; every second row has
// an empty phone and every tenth is archived. Row i = 0 gives id 1, "ART-1000", "Memorije &
// diskovi", phone "064 123 4510", quantity 0.5, prices 4321.125 and 6543.5, archived.
std::vector<Artikal> Artikli() {
  std::vector<Artikal> r;
  for (int i = 0; i < kRedova; ++i) {
    r.push_back({i + 1, "ART-" + std::to_string(1000 + i), "SSD 512 GB \"Samsung\" <EVO> #" + std::to_string(i),
                 i % 3 == 0 ? "Memorije & diskovi" : "Periferija", i % 2 == 0 ? "064 123 45" + std::to_string(10 + i % 90) : "",
                 (i % 17) + 0.5, 4321.125 * (i % 11 + 1), 6543.5 * (i % 7 + 1), i % 10 == 0});
  }
  return r;
}

// Page data as a handler would hand them to the engine.
json KaoJSON(const std::vector<Artikal>& artikli) {
  // The keys match the field names the template reads (a.ID, a.Sifra, …).
  json lista = json::array();
  for (const Artikal& a : artikli) {
    lista.push_back({{"ID", a.id}, {"Sifra", a.sifra}, {"Naziv", a.naziv}, {"Kategorija", a.kategorija},
                     {"Telefon", a.telefon}, {"Kolicina", a.kolicina}, {"NabavnaCena", a.nabavna},
                     {"ProdajnaCena", a.prodajna}, {"Arhiviran", a.arhiviran}});
  }
  return {{"Artikli", lista}};
}

// Escapes five characters, writing the double quote as &#34; and the apostrophe as &#39;; these
// must match the engine's escaping byte for byte or the check in Priprema fails.
void HTML(std::string& s, std::string_view t) {
  for (char c : t) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&#34;"; break;
      case '\'': s += "&#39;"; break;
      default: s += c;
    }
  }
}

// The same page, written out by hand.
std::string Rucno(const std::vector<Artikal>& artikli) {
  std::string s;
  s += "<table class=\"tabela\">\n<thead><tr><th>Šifra</th><th>Naziv</th><th>Kategorija</th><th>Stanje</th>"
       "<th>Nabavna</th><th>Prodajna</th><th>Dobavljač</th></tr></thead>\n<tbody>";
  for (const Artikal& a : artikli) {
    s += "\n<tr class=\"";
    s += a.arhiviran ? "arhiviran" : "aktivan";
    s += "\"><td>";
    HTML(s, a.sifra);
    s += "</td><td><a href=\"/magacin/kartica/";
    s += std::to_string(a.id);
    s += "\">";
    HTML(s, a.naziv);
    s += "</a></td><td>";
    HTML(s, a.kategorija);
    s += "</td><td>";
    // Formatted values are escaped like any other text.
    HTML(s, formatirajBroj(a.kolicina));
    s += "</td><td>";
    HTML(s, formatirajDinare(2, a.nabavna));
    s += "</td><td>";
    HTML(s, formatirajDinare(2, a.prodajna));
    s += "</td><td>";
    HTML(s, formatirajTelefon(a.telefon));
    s += "</td></tr>";
  }
  // Mirrors the template's else branch for an empty list.
  if (artikli.empty()) s += "\n<tr><td colspan=\"7\">Nema artikala.</td></tr>";
  s += "\n</tbody>\n</table>\n";
  return s;
}

// Members initialize in declaration order, so artikli exists before podaci is built from it.
struct Priprema {
  std::vector<Artikal> artikli = Artikli();
  json podaci = KaoJSON(artikli);
  std::shared_ptr<const kalmo::tmpl::Skup> skup = kalmo::tmpl::Skup::Napravi(
      "magacin", {{"magacin", "magacin.html", kSablon}}, {"magacin"}, kalmo::handler::FunkcijeSablona());

  Priprema() {
    // The two must produce the same page, or the comparison means nothing.
    if (Sablonom() != Rucno(artikli)) throw std::logic_error("šablon i ručna verzija se razlikuju");
  }
  std::string Sablonom() const {
    std::string s;
    skup->Izvrsi("magacin", podaci, s);
    return s;
  }
};

// Built once, on first use; its constructor's check throws logic_error there if the two pages
// differ.
const Priprema& P() {
  static const Priprema p;
  return p;
}

void Sablon(benchmark::State& st) {
  const Priprema& p = P();
  for (auto _ : st) benchmark::DoNotOptimize(p.Sablonom());
  st.SetItemsProcessed(st.iterations() * kRedova);
}
BENCHMARK(Sablon)->Unit(benchmark::kMicrosecond);

void RucniKod(benchmark::State& st) {
  const Priprema& p = P();
  for (auto _ : st) benchmark::DoNotOptimize(Rucno(p.artikli));
  st.SetItemsProcessed(st.iterations() * kRedova);
}
BENCHMARK(RucniKod)->Unit(benchmark::kMicrosecond);

double CPU() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Both sides in turn in one loop, timed by this thread's CPU clock, so that other load on the
// machine stays out of the ratio.
void Odnos(benchmark::State& st) {
  const Priprema& p = P();
  double sablon = 0, rucno = 0;
  for (auto _ : st) {
    double t0 = CPU();
    benchmark::DoNotOptimize(p.Sablonom());
    double t1 = CPU();
    benchmark::DoNotOptimize(Rucno(p.artikli));
    double t2 = CPU();
    sablon += t1 - t0;
    rucno += t2 - t1;
  }
  // An "odnos" above 1 means the template took more CPU than the hand-written code.
  auto n = static_cast<double>(st.iterations());
  st.counters["sablon_us"] = sablon / n * 1e6;
  st.counters["rucno_us"] = rucno / n * 1e6;
  st.counters["odnos"] = sablon / rucno;
}
BENCHMARK(Odnos)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
