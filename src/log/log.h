#pragma once
// The process-wide structured logger: one record per line on standard output, as
// key=value text (development, demo) or as one JSON object (production).

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace kalmo::log {

enum class Nivo { Info, Warn, Error };
enum class Oblik { Tekst, JSON };

struct Atribut {
  std::string kljuc;
  std::variant<std::string, std::int64_t, double, bool> vrednost;

  Atribut(std::string k, std::string v) : kljuc(std::move(k)), vrednost(std::move(v)) {}
  Atribut(std::string k, std::string_view v) : kljuc(std::move(k)), vrednost(std::string(v)) {}
  Atribut(std::string k, const char* v) : kljuc(std::move(k)), vrednost(std::string(v)) {}
  Atribut(std::string k, bool v) : kljuc(std::move(k)), vrednost(v) {}
  Atribut(std::string k, double v) : kljuc(std::move(k)), vrednost(v) {}
  template <class T, class = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
  Atribut(std::string k, T v) : kljuc(std::move(k)), vrednost(static_cast<std::int64_t>(v)) {}
};

// Installs the logger. The stream must outlive every later record (standard output does).
void Podesi(Oblik oblik, std::ostream* izlaz = nullptr);

void Zapisi(Nivo nivo, std::string_view poruka, std::initializer_list<Atribut> atributi = {});
inline void Info(std::string_view p, std::initializer_list<Atribut> a = {}) { Zapisi(Nivo::Info, p, a); }
inline void Warn(std::string_view p, std::initializer_list<Atribut> a = {}) { Zapisi(Nivo::Warn, p, a); }
inline void Error(std::string_view p, std::initializer_list<Atribut> a = {}) { Zapisi(Nivo::Error, p, a); }

// One record as text, without the trailing newline (exposed for tests).
std::string Formatiraj(Oblik oblik, std::string_view vreme, Nivo nivo, std::string_view poruka,
                       std::initializer_list<Atribut> atributi);

}  // namespace kalmo::log
