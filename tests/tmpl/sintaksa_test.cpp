// The template language: expressions, control flow, variables, inheritance, includes, white space
// and the errors, which always name the file and the line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tmpl/pomoc.h"

namespace kalmo::tmpl::test {
namespace {

using ::testing::HasSubstr;

// Each case is rendered on its own against the same data; the expected strings pin down edge
// cases. Lista[-1] counts from the end, Lista.1 is an index, and Lista[9] is out of range and
// prints nothing. 7 / 2 gives 3.5, so division is not integer division. Ime[0:2] and Ime | length
// count characters, not bytes: "Đorđe" has length 5. A printed list is JSON, HTML-escaped for
// element text.
TEST(Izrazi, VrednujuSeKaoUPoznatojSintaksi) {
  const json podaci = {
      {"Korisnik", "ana"},
      {"Artikal", {{"Naziv", "Miš"}, {"Cena", 1234.5}, {"Kolicina", 3}}},
      {"Dozvole", {{"nabavka.pregled", true}, {"prodaja.dodaj", false}}},
      {"Lista", {"a", "b", "c"}},
      {"Prazno", json::array()},
      {"Nula", 0},
      {"Ime", "Đorđe"},
  };
  // One expression template and the exact text it must produce.
  struct Slucaj {
    const char* sablon;
    const char* ocekivano;
  } slucajevi[] = {
      {"{{ Korisnik }}", "ana"},
      {"{{ Artikal.Naziv }}", "Miš"},
      {"{{ Artikal.Cena }}|{{ Artikal.Kolicina }}|{{ 20.0 }}|{{ 0.1 + 0.2 }}", "1234.5|3|20|0.30000000000000004"},
      {"{{ Dozvole[\"nabavka.pregled\"] }} {{ Dozvole[\"nema\"] }}.", "true ."},
      {"{{ Lista[0] }}{{ Lista[-1] }}{{ Lista.1 }}{{ Lista[9] }}", "acb"},
      {"{{ Nema }}{{ Nema.dalje }}{{ Artikal.Nema }}", ""},
      {"{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 7 / 2 }} {{ 7 % 3 }} {{ -Artikal.Kolicina }}", "7 9 3.5 1 -3"},
      {"{{ \"a\" ~ 1 ~ true }} {{ \"a\" + \"b\" }}", "a1true ab"},
      {"{{ 1 < 2 and \"b\" > \"a\" }} {{ not Nula }} {{ Prazno or \"x\" }} {{ 3 == 3.0 }} {{ 1 != 1 }}",
       "true true x true false"},
      {"{{ \"b\" in Lista }} {{ \"z\" not in Lista }} {{ \"nabavka.pregled\" in Dozvole }} {{ \"rđ\" in Ime }}",
       "true true true true"},
      {"{{ \"da\" if Korisnik else \"ne\" }}{{ \"x\" if Nula }}", "da"},
      {"{{ Ime[0:2] }}|{{ Ime[-2:] }}|{{ Lista[1:] | join(\",\") }}", "Đo|đe|b,c"},
      {"{{ Lista | length }} {{ Ime | length }} {{ Nema | default(\"Kalmo\") }} {{ \"\" | default(\"-\") }}",
       "3 5 Kalmo -"},
      {"{{ range(3) | join }} {{ [1, \"a\"] | join(\"+\") }}", "012 1+a"},
      {"{{ Lista }} {{ Artikal.Kolicina > 2 }}", "[&#34;a&#34;,&#34;b&#34;,&#34;c&#34;] true"},
  };
  // The template is streamed with a failure so the failing case can be told apart.
  for (const auto& s : slucajevi) {
    EXPECT_EQ(Renderuj(s.sablon, podaci), s.ocekivano) << s.sablon;
  }
}

// n = 0 fails both n > 10 and n > 0, so it reaches the else branch.
TEST(Naredbe, IfElifElse) {
  const char* t = "{% if n > 10 %}veliko{% elif n > 0 %}malo{% else %}ništa{% endif %}";
  EXPECT_EQ(Renderuj(t, {{"n", 11}}), "veliko");
  EXPECT_EQ(Renderuj(t, {{"n", 1}}), "malo");
  EXPECT_EQ(Renderuj(t, {{"n", 0}}), "ništa");
}

// loop.index starts at 1 and loop.length is the item count. The for-else branch runs both for an
// empty list and for a name absent from the data.
TEST(Naredbe, ForSaPetljomIElseZaPraznuListu) {
  const char* t =
      "{% for a in l %}{{ loop.index }}/{{ loop.length }}:{{ a }}{% if loop.first %}^{% endif %}"
      "{% if not loop.last %},{% endif %}{% else %}prazno{% endfor %}";
  EXPECT_EQ(Renderuj(t, {{"l", {"x", "y", "z"}}}), "1/3:x^,2/3:y,3/3:z");
  EXPECT_EQ(Renderuj(t, {{"l", json::array()}}), "prazno");
  EXPECT_EQ(Renderuj(t, json::object()), "prazno");  // a missing list is an empty one

  // Two names over a mapping give key and value, and the output lists a before b even though b is
  // written first. Over a list they give a 0-based index and the item.
  EXPECT_EQ(Renderuj("{% for k, v in m %}{{ k }}={{ v }};{% endfor %}", {{"m", {{"b", 2}, {"a", 1}}}}), "a=1;b=2;");
  EXPECT_EQ(Renderuj("{% for i, v in l %}{{ i }}{{ v }}{% endfor %}", {{"l", {"x", "y"}}}), "0x1y");
  // In nested loops, loop is the innermost one, so index0 restarts at 0 for each row.
  EXPECT_EQ(Renderuj("{% for r in l %}{% for c in r %}{{ loop.index0 }}{{ c }}{% endfor %}|{% endfor %}",
                     {{"l", {{"a", "b"}, {"c"}}}}),
            "0a1b|0c|");
}

TEST(Naredbe, SetVaziUSvomOpseguIPetljaGaNePropusta) {
  // Trace: x = 2, y = 2 * 3 = 6 prints "6", then x is reassigned to 5 and prints "5", giving "65".
  EXPECT_EQ(Renderuj("{% set x = 2 %}{% set y = x * 3 %}{{ y }}{% set x = 5 %}{{ x }}"), "65");
  // A set inside the loop body prints 1 and 2, but after the loop x is again "spolja", so the
  // assignment does not leak out.
  EXPECT_EQ(Renderuj("{% set x = \"spolja\" %}{% for a in [1, 2] %}{% set x = a %}{{ x }}{% endfor %}{{ x }}"),
            "12spolja");
  // A loop variable shadows the data, and the data come back after the loop.
  EXPECT_EQ(Renderuj("{% for Ime in [\"u\"] %}{{ Ime }}{% endfor %}{{ Ime }}", {{"Ime", "d"}}), "ud");
}

// Comments drop everything inside them, including tags. Raw keeps tag text literally, even an
// incomplete {% if %}.
TEST(Naredbe, KomentariSirovTekstIKontrolaRazmaka) {
  EXPECT_EQ(Renderuj("a{# komentar {{ x }} #}b"), "ab");
  EXPECT_EQ(Renderuj("{% raw %}{{ ostaje }}{% if %}{% endraw %}"), "{{ ostaje }}{% if %}");
  // "{%-" removes the white space before the tag, newline included. That removes the "\n  " in
  // front of each for and endfor, so only the item lines keep their indentation.
  EXPECT_EQ(Renderuj("<ul>\n  {%- for a in l %}\n  <li>{{ a }}</li>\n  {%- endfor %}\n</ul>", {{"l", {1, 2}}}),
            "<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>");
  // Trace: "-" on both sides of {{ x }} eats "   " on each side, giving "aXb". The trimming
  // comment then joins b and d.
  EXPECT_EQ(Renderuj("a   {{- x -}}   b  {#- c -#}  d", {{"x", "X"}}), "aXbd");
}

// Blocks the page does not override keep the layout's content, which is empty for dodatni_css.
// Text outside blocks in the extending page, here the newlines, does not appear. An endblock may
// repeat the block name.
TEST(Nasledjivanje, StranicaPopunjavaBlokoveRasporeda) {
  std::string base =
      "<title>{% block naslov %}Kalmo{% endblock %}</title>\n"
      "{% block dodatni_css %}{% endblock %}<main>{% block sadrzaj %}podrazumevano{% endblock %}</main>"
      "{% include \"sidebar\" %}";
  std::string sidebar = "<nav>{{ Korisnik }}</nav>";
  std::string stranica =
      "{% extends \"base\" %}\n"
      "{% block naslov %}Magacin — Kalmo{% endblock %}\n"
      "{% block sadrzaj %}{% for a in Artikli %}<p>{{ a }}</p>{% endfor %}{% endblock sadrzaj %}\n";
  EXPECT_EQ(Renderuj({{"magacin", stranica}, {"base", base}, {"sidebar", sidebar}},
                     {{"Korisnik", "ana"}, {"Artikli", {"miš", "tastatura"}}}),
            "<title>Magacin — Kalmo</title>\n<main><p>miš</p><p>tastatura</p></main><nav>ana</nav>");
}

// The most derived template wins for every block, nested ones too. With c as entry, c's unutra
// beats b's, giving "[C<c>]". With b as entry, only unutra changes, giving "[Ab]".
TEST(Nasledjivanje, TriNivoaIUgnezdeniBlokovi) {
  std::string a = "[{% block spolja %}A{% block unutra %}a{% endblock %}{% endblock %}]";
  std::string b = "{% extends \"a\" %}{% block unutra %}b{% endblock %}";
  std::string c = "{% extends \"b\" %}{% block spolja %}C<{% block unutra %}c{% endblock %}>{% endblock %}";
  // The first source listed is the entry, so the order of the pairs decides which template
  // renders.
  EXPECT_EQ(Renderuj({{"b", b}, {"a", a}}), "[Ab]");
  // Block names may hold "-", and "-" before "%}" still trims.
  EXPECT_EQ(Renderuj({{"d", "{% extends \"e\" %}{% block dodatni-css -%}  x{% endblock dodatni-css %}"},
                      {"e", "<{% block dodatni-css %}{% endblock %}>"}}),
            "<x>");
  EXPECT_EQ(Renderuj({{"c", c}, {"b", b}, {"a", a}}), "[C<c>]");
}

// The included row is rendered twice: once with a dict of its own data and once with none.
TEST(Ukljucivanje, SaIBezSopstvenihPodataka) {
  std::string red = "<td>{{ Naziv }}</td><td>{{ Dozvole.izmeni }}</td>{{ x }}";
  std::string stranica =
      "{% set x = \"lokalno\" %}"
      "{% for a in Artikli %}{% include \"red\" dict(\"Naziv\", a.Naziv, \"Dozvole\", Dozvole) %}{% endfor %}"
      "|{% include \"red\" %}";
  // dict is registered before the set is built, because the set receives these functions and an
  // unknown function name is a parse error.
  auto funkcije = std::make_shared<Funkcije>(Funkcije::Osnovne());
  funkcije->Registruj("dict", [](Argumenti a) {
    json m = json::object();
    // Arguments are read as key, value pairs. The i + 1 < size bound skips a trailing key that has
    // no value.
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) m[a[i]->get<std::string>()] = *a[i + 1];
    return m;
  });
  auto s = Skupi({{"s", stranica}, {"red", red}}, funkcije);
  std::string izlaz;
  // Trace: the first include sees only Naziv "miš" and Dozvole, and no x. The bare include sees
  // root Naziv "koren" and the local x "lokalno".
  s->Izvrsi("s", {{"Artikli", {{{"Naziv", "miš"}}}}, {"Dozvole", {{"izmeni", true}}}, {"Naziv", "koren"}}, izlaz);
  // With its own data the include sees only them; without, it sees the caller's variables.
  EXPECT_EQ(izlaz, "<td>miš</td><td>true</td>|<td>koren</td><td>true</td>lokalno");
}

// Each source's text is streamed with a failure so the case can be identified. A substring match
// lets messages carry more than the expected part.
TEST(Greske, ParsiranjeImenujeFajlILiniju) {
  struct Slucaj {
    std::vector<std::pair<std::string, std::string>> sabloni;
    const char* poruka;
  } slucajevi[] = {
      {{{"t", "a\nb\n{{ x"}}, "t.html:3: nezatvoren tag"},
      {{{"t", "a\n{{ 1 + }}"}}, "t.html:2: nedostaje izraz"},
      {{{"t", "{% if x %}\n\nb"}}, "t.html:1: nedostaje {% endif %}"},
      {{{"t", "\n{% for x in l %}{% endif %}"}}, "t.html:2: nepoznata naredba \"endif\""},
      {{{"t", "\n\n{{ nepostojeca(1) }}"}}, "t.html:3: nepoznata funkcija \"nepostojeca\""},
      {{{"t", "{{ \"nezatvorena }}"}}, "t.html:1: nezatvorena niska"},
      {{{"t", "{% block a %}{% endblock %}\n{% block a %}{% endblock %}"}}, "t.html:2: blok \"a\" je već definisan"},
      {{{"t", "x\n{% include \"nema\" %}"}}, "t.html:2: šablon \"nema\" ne postoji"},
      {{{"t", "{% extends \"nema\" %}"}}, "t.html:1: šablon \"nema\" ne postoji"},
      {{{"t", "{% extends \"b\" %}\ntekst van bloka"}, {"b", ""}}, "t.html:1: šablon koji nasleđuje"},
      {{{"t", "{% extends \"t\" %}"}}, "t.html:1: kružno nasleđivanje"},
      {{{"t", "{{ " + std::string(500, '(') + "1" + std::string(500, ')') + " }}"}}, "preduboko ugnežđen izraz"},
      {{{"t", "{{ a.b. }}"}}, "t.html:1: očekivano ime polja"},
      {{{"t", "{% block c %}\n{% endblock d %}"}}, "t.html:2: {% endblock d %} ne odgovara bloku \"c\""},
  };
  for (const auto& s : slucajevi) {
    EXPECT_THAT(GreskaParsiranja(s.sabloni), HasSubstr(s.poruka)) << s.sabloni.front().second;
  }
}

// Returns the runtime error's message, or "" if rendering succeeds. A parse error is not caught
// here and escapes to the test.
std::string GreskaIzvrsavanja(const std::string& sablon, const json& podaci = json::object(),
                              const Ogranicenja& o = {}) {
  try {
    Renderuj({{"t", sablon}}, podaci, o);
  } catch (const tmpl::GreskaIzvrsavanja& g) {
    return g.what();
  }
  return "";
}

// Every case gets s = "x", which is what makes s.polje a field lookup on text.
TEST(Greske, IzvrsavanjeImenujeFajlILiniju) {
  struct Slucaj {
    const char* sablon;
    const char* poruka;
  } slucajevi[] = {
      {"\n{{ 1 < \"a\" }}", "t.html:2: ne mogu se porediti broj i tekst"},
      {"{{ 1 / 0 }}", "t.html:1: deljenje nulom"},
      {"\n\n{% for a in 5 %}{% endfor %}", "t.html:3: for ne može proći kroz vrednost tipa broj"},
      {"{{ \"a\" - 1 }}", "t.html:1: račun ne važi za tekst i broj"},
      {"{{ s.polje }}", "t.html:1: vrednost tipa tekst nema polje \"polje\""},
      {"{{ range(1, 2, 0) }}", "t.html:1: range: korak ne sme biti nula"},
  };
  for (const auto& s : slucajevi) {
    // The same data are passed to all cases, though only the s.polje case reads them.
    EXPECT_THAT(GreskaIzvrsavanja(s.sablon, {{"s", "x"}}), HasSubstr(s.poruka)) << s.sablon;
  }
}

// The nested loops need about 1000 × 1000 steps, far past the 10'000 allowed.
TEST(Greske, OgranicenjaZaustavljajuOdbeglePetljeIRekurziju) {
  Ogranicenja o;
  o.max_koraka = 10'000;
  EXPECT_THAT(GreskaIzvrsavanja("{% for a in range(1000) %}{% for b in range(1000) %}{% endfor %}{% endfor %}",
                                json::object(), o),
              HasSubstr("premašio dozvoljen broj koraka"));
  // A template that includes itself is stopped by the default limits. Reaching ADD_FAILURE means
  // no error was thrown.
  try {
    Renderuj({{"t", "x{% include \"t\" %}"}});
    ADD_FAILURE() << "beskonačno uključivanje je prošlo";
  } catch (const tmpl::GreskaIzvrsavanja& g) {
    EXPECT_THAT(g.what(), HasSubstr("t.html:1: preduboko ugnežđena uključivanja"));
  }
  Ogranicenja malo;
  // The loop would write 1000 × 10 = 10'000 bytes, well over the 100 allowed.
  malo.max_izlaza = 100;
  EXPECT_THAT(GreskaIzvrsavanja("{% for a in range(1000) %}xxxxxxxxxx{% endfor %}", json::object(), malo),
              HasSubstr("premašio dozvoljenu veličinu"));
}

// Four threads render the same shared set at once, each into its own string. The index is captured
// by value so each thread keeps to its slot.
TEST(Skup, JedanSkupSeBezbednoRenderujeIzViseNiti) {
  auto s = Skupi({{"t", "{% for a in l %}<i>{{ a }}</i>{% endfor %}"}});
  json podaci = {{"l", {"<", ">", "&"}}};
  std::vector<std::thread> niti;
  std::vector<std::string> izlazi(4);
  for (int i = 0; i < 4; ++i) {
    niti.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) {
        // The string is cleared before each run so that, if Izvrsi appends, the string ends up
        // holding only the last render.
        izlazi[static_cast<std::size_t>(i)].clear();
        s->Izvrsi("t", podaci, izlazi[static_cast<std::size_t>(i)]);
      }
    });
  }
  for (auto& n : niti) n.join();
  for (const auto& iz : izlazi) EXPECT_EQ(iz, "<i>&lt;</i><i>&gt;</i><i>&amp;</i>");
}

// "u" is in the set, but Skupi names only the first source as an entry, so rendering "u" is a
// runtime error. An entry naming no source, and two sources sharing a name, both fail when the set
// is built.
TEST(Skup, NepripremljenUlazJeGreska) {
  auto s = Skupi({{"t", "x"}, {"u", "y"}});
  std::string izlaz;
  EXPECT_THROW(s->Izvrsi("u", json::object(), izlaz), tmpl::GreskaIzvrsavanja);
  EXPECT_THROW(Skup::Napravi("s", {Izvor{"t", "t.html", ""}}, {"nema"}, nullptr), tmpl::GreskaParsiranja);
  EXPECT_THROW(Skup::Napravi("s", {Izvor{"t", "a.html", ""}, Izvor{"t", "b.html", ""}}, {"t"}, nullptr),
               tmpl::GreskaParsiranja);
}

}  // namespace
}  // namespace kalmo::tmpl::test
