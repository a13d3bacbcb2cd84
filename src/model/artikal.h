#pragma once
// Articles (products counted in the warehouse, services, cost items), the article-list
// filter and the rows of the stock journal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/vreme.h"

namespace kalmo::model {

// Every member of these records has an initializer, so that a designated initializer may
// leave any of them out.

// Article types as stored in artikli.tip.
namespace TipArtikla {
inline constexpr std::string_view Proizvod = "proizvod";
inline constexpr std::string_view Usluga = "usluga";
inline constexpr std::string_view Trosak = "trosak";
}  // namespace TipArtikla

// Only products are counted in the warehouse; an empty type is a product too, because rows
// written before types existed carry none.
bool PratiLager(std::string_view tip);

// One row of artikli. The defaults are the column defaults, so a record built in code means
// what a row inserted with those defaults means.
struct Artikal {
  std::int64_t ID = 0;
  std::optional<std::int64_t> KategorijaID{};
  std::string Sifra{};   // empty = none (stored as NULL)
  std::string Barkod{};  // empty = none (stored as NULL)
  std::string Naziv{};
  std::string Opis{};
  std::string Tip{TipArtikla::Proizvod};
  std::string JedinicaMere = "kom";
  std::int64_t Kolicina = 0;
  std::int64_t KolicinMin = 0;
  std::string Lokacija{};
  double NabavnaCena = 0;
  double ProdajnaCena = 0;  // VAT included
  double PdvStopa = 20;     // percent; set by the database on insert, never changed afterwards
  std::optional<double> Marza{};  // percent; none = inherit from the category or the global setting
  std::string Napomena{};
  Vreme DatumUnosa{};
  bool Arhiviran = false;

  bool PratiLager() const { return model::PratiLager(Tip); }
  // The selling price without VAT, unrounded.
  double CenaBezPdv() const;
  // The VAT contained in the selling price, unrounded.
  double PdvIznos() const;
};

// One row of the article list: the article with its category.
struct ArtikalSaKategorijom : Artikal {
  std::string KategorijaNaziv{};  // empty when uncategorised
  std::optional<double> KategorijaMarza{};
  // A tracked article at or below its minimum (so 0 of minimum 0 is critical).
  bool KriticnaZaliha = false;
};

// True when the article would be flagged as critical stock.
bool KriticnaZaliha(const Artikal& a);

// Article codes are a prefix, "-" and a number of at least four digits. The next code after
// the given ones (those already found for the prefix) is one more than the highest number
// after their last "-"; codes whose tail is not a decimal number do not count. Gaps are
// never filled: the rule only looks at the highest.
std::string SledecaSifra(std::string_view prefiks, const std::vector<std::string>& postojece);

struct ArtikalFilter {
  std::string Pretraga{};  // empty = no search
  std::optional<std::int64_t> KategorijaID{};
  bool SamoKriticni = false;
  bool Arhivirani = false;  // false = only active articles, true = only archived ones
  std::int64_t Limit = 0;   // 0 or less = all rows
  std::int64_t Offset = 0;  // used only with a positive Limit
};

// Kinds of stock movement as stored in magacinske_promene.tip_promene.
namespace TipPromene {
inline constexpr std::string_view UlazNabavka = "ulaz_nabavka";    // purchase received, +
inline constexpr std::string_view IzlazProdaja = "izlaz_prodaja";  // sold, −
inline constexpr std::string_view IzlazServis = "izlaz_servis";    // built into a repair, −
inline constexpr std::string_view Povracaj = "povracaj";           // back in stock, +
inline constexpr std::string_view Korekcija = "korekcija";         // counted quantity, ±
}  // namespace TipPromene

// A stock movement as it is written: the caller has read the quantity before and written the
// quantity after in the same transaction.
struct MagacinskaPromena {
  std::int64_t ArtikalID = 0;
  std::string TipPromene{};
  std::int64_t PromenaKolicine = 0;  // signed; StanjePosle − StanjePre
  std::int64_t StanjePre = 0;
  std::int64_t StanjePosle = 0;
  std::int64_t ReferentniID = 0;  // the purchase, sale or repair order; 0 = none
  std::optional<std::int64_t> KorisnikID{};
  std::string Napomena{};  // empty = none (stored as NULL)
};

// A journal row as it is read back, with the article's name.
struct MagacinskaPromenaSaDetaljem : MagacinskaPromena {
  std::int64_t ID = 0;
  std::string ArtikalNaziv{};
  Vreme Datum{};  // set by the database on insert
};

}  // namespace kalmo::model
