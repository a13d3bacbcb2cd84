// Contextual escaping: hostile values in every context come out inert, values with no safe
// context are refused when the template is parsed, and only trusted values skip escaping.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tmpl/pomoc.h"

namespace kalmo::tmpl::test {
namespace {

using ::testing::HasSubstr;

struct Slucaj {
  const char* kontekst;
  const char* sablon;  // with {{ v }}
  json v;
  const char* ocekivano;
};

TEST(Bekstvo, NeprijateljskeVrednostiOstajuBezopasneUSvakomKontekstu) {
  const Slucaj slucajevi[] = {
      // Element text and attributes.
      {"tekst", "<p>{{ v }}</p>", "<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
      {"tekst", "<p>{{ v }}</p>", "Tom & \"Džeri\" 'x'", "<p>Tom &amp; &#34;Džeri&#34; &#39;x&#39;</p>"},
      {"atribut", "<input value=\"{{ v }}\">", "\"><script>x</script>", "<input value=\"&#34;&gt;&lt;script&gt;x&lt;/script&gt;\">"},
      {"atribut", "<input value='{{ v }}'>", "' onfocus='x", "<input value='&#39; onfocus=&#39;x'>"},
      {"title", "<title>{{ v }}</title>", "</title><script>x()</script>", "<title>&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;</title>"},
      {"textarea", "<textarea>{{ v }}</textarea>", "</textarea><b>", "<textarea>&lt;/textarea&gt;&lt;b&gt;</textarea>"},
      // A document inside an attribute: escaped for it, then for the attribute.
      {"srcdoc", "<iframe srcdoc=\"<p>{{ v }}</p>\">", "<script>x()</script>", "<iframe srcdoc=\"<p>&amp;lt;script&amp;gt;x()&amp;lt;/script&amp;gt;</p>\">"},
      // URL attributes: foreign schemes are refused however they are spelled.
      {"href", "<a href=\"{{ v }}\">", "javascript:alert(1)", "<a href=\"about:invalid#nebezbedno\">"},
      {"href", "<a href=\"{{ v }}\">", " JaVaScRiPt:alert(1)", "<a href=\"about:invalid#nebezbedno\">"},
      {"href", "<a href=\"{{ v }}\">", "java\tscript:alert(1)", "<a href=\"about:invalid#nebezbedno\">"},
      {"src", "<img src=\"{{ v }}\">", "data:text/html,<script>alert(1)</script>", "<img src=\"about:invalid#nebezbedno\">"},
      {"action", "<form action=\"{{ v }}\">", "vbscript:x", "<form action=\"about:invalid#nebezbedno\">"},
      {"formaction", "<button formaction='{{ v }}'>", "javascript:x", "<button formaction='about:invalid#nebezbedno'>"},
      {"hx-post", "<button hx-post=\"{{ v }}\">", "javascript:x", "<button hx-post=\"about:invalid#nebezbedno\">"},
      {"href", "<a href=\"{{ v }}\">", "https://kalmo.rs/a?b=1&c=\"2\"", "<a href=\"https://kalmo.rs/a?b=1&amp;c=%222%22\">"},
      {"href", "<a href=\"{{ v }}\">", "mailto:servis@kalmo.rs", "<a href=\"mailto:servis@kalmo.rs\">"},
      {"href", "<a href=\"{{ v }}\">", "tel:+381641234567", "<a href=\"tel:+381641234567\">"},
      {"href", "<a href=\"{{ v }}\">", "/magacin/a b?x=1", "<a href=\"/magacin/a%20b?x=1\">"},
      {"putanja", "<a href=\"/artikal/{{ v }}\">", "1\"><script>", "<a href=\"/artikal/1%22%3E%3Cscript%3E\">"},
      {"upit", "<a href=\"/p?q={{ v }}\">", "a&b=c d#e", "<a href=\"/p?q=a%26b%3Dc%20d%23e\">"},
      // A scheme cannot be assembled from pieces either.
      {"spojeno", "<a href=\"java{{ v }}\">", "script:alert(1)", "<a href=\"javascript%3Aalert%281%29\">"},
      // Start or path, depending on the path taken: everything reserved is encoded.
      {"dvosmisleno", "<a href=\"{% if x %}/a/{% endif %}{{ v }}\">", "javascript:alert(1)", "<a href=\"javascript%3Aalert%281%29\">"},
      // Script: values become JavaScript literals that cannot end the script element.
      {"script", "<script>var x = {{ v }};</script>", "</script><script>alert(1)</script>",
       "<script>var x =  \"\\u003C/script\\u003E\\u003Cscript\\u003Ealert(1)\\u003C/script\\u003E\" ;</script>"},
      {"script", "<script>var x = {{ v }};</script>", json({{"a", {1, 2.5, nullptr, true}}, {"b<", "&"}}),
       "<script>var x =  {\"a\":[1,2.5,null,true],\"b\\u003C\":\"\\u0026\"} ;</script>"},
      {"script", "<script>var x = {{ v }};</script>", "a\u2028b\u2029c", "<script>var x =  \"a\\u2028b\\u2029c\" ;</script>"},
      {"script", "<script>var x = a-{{ v }};</script>", -1, "<script>var x = a- -1 ;</script>"},
      {"JS niska", "<script>var s = '{{ v }}';</script>", "';alert(1);//</script>",
       "<script>var s = '\\u0027\\u003Balert\\u00281\\u0029\\u003B\\u002F\\u002F\\u003C\\u002Fscript\\u003E';</script>"},
      {"JS šablon", "<script>var s = `{{ v }}`;</script>", "${alert(1)}`",
       "<script>var s = `\\u0024\\u007Balert\\u00281\\u0029\\u007D\\u0060`;</script>"},
      // Event handlers: the literal, then HTML escaping for the attribute.
      {"onclick", "<button onclick=\"f({{ v }})\">", "\");alert(1);//",
       "<button onclick=\"f( &#34;\\&#34;);alert(1);//&#34; )\">"},
      {"x-data", "<div x-data=\"{ n: {{ v }} }\">", "'}<x", "<div x-data=\"{ n:  &#34;&#39;}\\u003Cx&#34;  }\">"},
      // Style: only plain CSS values pass.
      {"style", "<div style=\"color: {{ v }}\">", "red;background:url(javascript:x)", "<div style=\"color: nebezbedno\">"},
      {"style", "<div style=\"width: {{ v }}px\">", "12", "<div style=\"width: 12px\">"},
      {"style", "<div style=\"color: {{ v }}\">", "#1a2b3c", "<div style=\"color: #1a2b3c\">"},
      {"style", "<div style=\"x: {{ v }}\">", "expression(alert(1))", "<div style=\"x: nebezbedno\">"},
      {"<style>", "<style>p { color: {{ v }} }</style>", "</style><script>", "<style>p { color: nebezbedno }</style>"},
      {"CSS niska", "<div style=\"font-family: '{{ v }}'\">", "x'; color: red", "<div style=\"font-family: 'x\\27 \\3b \\20 color:\\20 red'\">"},
      {"CSS url", "<div style=\"background: url('{{ v }}')\">", "javascript:alert(1)",
       "<div style=\"background: url('about:invalid#nebezbedno')\">"},
      {"CSS url", "<style>b { background: url({{ v }}) }</style>", "/static/a b.png)", "<style>b { background: url(/static/a%20b.png%29) }</style>"},
  };
  for (const auto& s : slucajevi) {
    EXPECT_EQ(Renderuj(s.sablon, {{"v", s.v}}), s.ocekivano) << s.kontekst << ": " << s.sablon;
  }
}

TEST(Bekstvo, IsteVrednostiUBlokuIUkljucenomSablonuPoMestuGdeStoje) {
  // A block or an included template is escaped for the spot where the layout places it.
  std::string base =
      "<title>{% block naslov %}{% endblock %}</title>"
      "<script>var podaci = {% block podaci %}null{% endblock %};</script>"
      "<a href=\"{% include \"veza\" %}\">{% include \"veza\" %}</a>";
  std::string stranica =
      "{% extends \"base\" %}{% block naslov %}{{ v }}{% endblock %}{% block podaci %}{{ v }}{% endblock %}";
  EXPECT_EQ(Renderuj({{"s", stranica}, {"base", base}, {"veza", "{{ u }}"}},
                     {{"v", "</script>"}, {"u", "javascript:x"}}),
            "<title>&lt;/script&gt;</title><script>var podaci =  \"\\u003C/script\\u003E\" ;</script>"
            "<a href=\"about:invalid#nebezbedno\">javascript:x</a>");
}

TEST(Bekstvo, VrednostBezBezbednogKontekstaSeOdbijaPriParsiranju) {
  struct Odbijeno {
    const char* sablon;
    const char* poruka;
  } slucajevi[] = {
      {"<div {{ v }}>", "t.html:1: ispis {{ }} unutar taga"},
      {"<div\n  data-x=1\n  {{ v }}>", "t.html:3: ispis {{ }} unutar taga"},
      {"<div class={{ v }}>", "bez navodnika"},
      {"<div class=a{{ v }}>", "bez navodnika"},
      {"<!-- {{ v }} -->", "u HTML komentaru"},
      {"<script>// {{ v }}\n</script>", "u JS komentaru"},
      {"<script>/* {{ v }} */</script>", "u JS komentaru"},
      {"<script>var r = /{{ v }}/;</script>", "u JS regularnom izrazu"},
      {"<style>/* {{ v }} */</style>", "u CSS komentaru"},
      {"{% if x %}<a href=\"{% endif %}\">", "grane {% if %} završavaju u različitim HTML kontekstima"},
      {"{% for a in l %}<b title=\"{% endfor %}", "ponavljanja {% for %} završavaju u različitim"},
      {"<p>\n<div class=\"x", "t.html:2: šablon se završava u vrednosti atributa"},
      {"<script>var a = 1;", "šablon se završava u skripti"},
  };
  for (const auto& s : slucajevi) {
    EXPECT_THAT(GreskaParsiranja(s.sablon), HasSubstr(s.poruka)) << s.sablon;
  }
  // An ordinary attribute that only some paths write joins the tag again; one that holds script
  // or a URL does not, since the value after it would be escaped for the wrong language.
  EXPECT_EQ(Renderuj("<option value=\"{{ v }}\"{% if x %} selected{% endif %}>{% if x %}<b{% else %}<b {% endif %}>",
                     {{"v", "1"}, {"x", true}}),
            "<option value=\"1\" selected><b>");
  EXPECT_EQ(Renderuj("<a{% if x %} download{% endif %}=\"{{ v }}\">", {{"v", "\"><script>"}, {"x", true}}),
            "<a download=\"&#34;&gt;&lt;script&gt;\">");
  EXPECT_THAT(GreskaParsiranja("<a{% if x %} onclick{% endif %}=\"{{ v }}\">"), HasSubstr("grane {% if %}"));
  EXPECT_THAT(GreskaParsiranja("<a{% if x %} href{% endif %}=\"{{ v }}\">"), HasSubstr("grane {% if %}"));
  // Division is not a regular expression, so a value after it is fine.
  EXPECT_EQ(Renderuj("<script>var a = b / {{ v }} / 2;</script>", {{"v", 4}}), "<script>var a = b /  4  / 2;</script>");
}

TEST(Bekstvo, PouzdaneVrednostiPreskacuSamoSvojeBekstvo) {
  json podaci = {{"h", PouzdanHTML("<b>podebljano</b>")}, {"u", PouzdanURL("data:image/png;base64,iVBOR+/=")},
                 {"obican", "data:image/png;base64,iVBOR"}};
  EXPECT_EQ(Renderuj("<p>{{ h }}</p>", podaci), "<p><b>podebljano</b></p>");
  // Outside element text trusted HTML is text like any other.
  EXPECT_EQ(Renderuj("<p title=\"{{ h }}\"><textarea>{{ h }}</textarea>", podaci),
            "<p title=\"&lt;b&gt;podebljano&lt;/b&gt;\"><textarea>&lt;b&gt;podebljano&lt;/b&gt;</textarea>");
  EXPECT_EQ(Renderuj("<script>var h = {{ h }};</script>", podaci),
            "<script>var h =  \"\\u003Cb\\u003Epodebljano\\u003C/b\\u003E\" ;</script>");
  EXPECT_EQ(Renderuj("<img src=\"{{ u }}\"><img src=\"{{ obican }}\">", podaci),
            "<img src=\"data:image/png;base64,iVBOR+/=\"><img src=\"about:invalid#nebezbedno\">");
  // A data address built in the template from a literal prefix needs no trust.
  EXPECT_EQ(Renderuj("<img src=\"data:image/png;base64,{{ q }}\">", {{"q", "iVBOR+/="}}),
            "<img src=\"data:image/png;base64,iVBOR+/=\">");
  // Text that merely looks like the marker is not trusted.
  EXPECT_EQ(Renderuj("<p>{{ v }}</p>", {{"v", {{"bytes", {60, 98, 62}}, {"subtype", 19272}}}}),
            "<p>{&#34;bytes&#34;:[60,98,62],&#34;subtype&#34;:19272}</p>");
}

}  // namespace
}  // namespace kalmo::tmpl::test
