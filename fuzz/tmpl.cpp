// Template text from the fuzzer: parsed, escaped and rendered. Several templates may be given,
// separated by a line "====", as t0, t1, …; t0 is rendered. Parse and render errors are expected;
// anything else (a crash, a sanitizer report, another exception) is a fault.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "handler/kes.h"
#include "tmpl/tmpl.h"

using kalmo::tmpl::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const json podaci = {
      {"a", "<zz>\"'&\xe2\x80\xa8"}, {"n", 3}, {"f", -2.5}, {"l", {1, "x", nullptr, {{"k", "v"}}}},
      {"m", {{"k", {true, false}}}}, {"h", kalmo::tmpl::PouzdanHTML("<b>")}, {"u", kalmo::tmpl::PouzdanURL("data:x")},
      {"Statusi", {"Primljeno", "U radu", "Završeno"}}};
  std::string_view ulaz(reinterpret_cast<const char*>(data), size);
  std::vector<kalmo::tmpl::Izvor> izvori;
  for (std::size_t i = 0;; ++i) {
    std::size_t kraj = ulaz.find("\n====\n");
    izvori.push_back({"t" + std::to_string(i), "t" + std::to_string(i) + ".html", std::string(ulaz.substr(0, kraj))});
    if (kraj == std::string_view::npos) break;
    ulaz.remove_prefix(kraj + 6);
  }
  kalmo::tmpl::Ogranicenja ogr;
  ogr.max_koraka = 20000;
  ogr.max_izlaza = 1 << 20;
  try {
    auto skup = kalmo::tmpl::Skup::Napravi("fuzz", std::move(izvori), {"t0"}, kalmo::handler::FunkcijeSablona());
    std::string izlaz;
    skup->Izvrsi("t0", podaci, izlaz, ogr);
  } catch (const kalmo::tmpl::GreskaParsiranja&) {
  } catch (const kalmo::tmpl::GreskaIzvrsavanja&) {
  }
  return 0;
}
