#include "http/sniff.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace kalmo::http {

namespace {

constexpr std::size_t kGranica = 512;

bool Razmak(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// A byte that never appears in text (the "binary data byte" set).
bool BinarniBajt(unsigned char c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

std::string_view PreskociRazmak(std::string_view s) {
  while (!s.empty() && Razmak(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

// An HTML tag opening: the pattern without regard to case, followed by a space or '>'.
bool HtmlOznaka(std::string_view podaci, std::string_view uzorak) {
  std::string_view s = PreskociRazmak(podaci);
  if (s.size() < uzorak.size() + 1) return false;
  for (std::size_t i = 0; i < uzorak.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(s[i]);
    unsigned char b = static_cast<unsigned char>(uzorak[i]);
    if (b >= 'A' && b <= 'Z') a = static_cast<unsigned char>(std::toupper(a));
    if (a != b) return false;
  }
  unsigned char posle = static_cast<unsigned char>(s[uzorak.size()]);
  return posle == ' ' || posle == '>';
}

// Masked pattern: data & maska == uzorak over the pattern's length.
bool Maska(std::string_view s, std::string_view uzorak, std::string_view maska, bool bez_razmaka = false) {
  if (bez_razmaka) s = PreskociRazmak(s);
  if (s.size() < uzorak.size()) return false;
  for (std::size_t i = 0; i < uzorak.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & static_cast<unsigned char>(maska[i])) != static_cast<unsigned char>(uzorak[i])) {
      return false;
    }
  }
  return true;
}

bool Pocinje(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

using namespace std::string_view_literals;

// The MP4 signature: a box "ftyp" whose brands include "mp4".
bool Mp4(std::string_view s) {
  if (s.size() < 12) return false;
  std::uint32_t velicina = (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
                           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
                           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
                           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
  if (s.size() < velicina || velicina % 4 != 0 || s.substr(4, 4) != "ftyp") return false;
  for (std::size_t i = 8; i + 3 <= velicina; i += 4) {
    if (i == 12) continue;  // the minor version, not a brand
    if (s.substr(i, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

std::string DetektujTip(std::string_view podaci) {
  std::string_view s = podaci.substr(0, kGranica);

  static constexpr std::array kHtml = {"<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,
                                       "<DIV"sv,           "<FONT"sv, "<TABLE"sv, "<A"sv,      "<STYLE"sv,  "<TITLE"sv,
                                       "<B"sv,             "<BODY"sv, "<BR"sv,    "<P"sv,      "<!--"sv};
  for (auto u : kHtml) {
    if (HtmlOznaka(s, u)) return "text/html; charset=utf-8";
  }
  if (Pocinje(PreskociRazmak(s), "<?xml")) return "text/xml; charset=utf-8";
  if (Pocinje(s, "%PDF-")) return "application/pdf";
  if (Pocinje(s, "%!PS-Adobe-")) return "application/postscript";
  if (Pocinje(s, "\xFE\xFF"sv) || Pocinje(s, "\xFF\xFE"sv)) return "text/plain; charset=utf-16";
  if (Pocinje(s, "\xEF\xBB\xBF"sv)) return "text/plain; charset=utf-8";

  // Images.
  if (Pocinje(s, "\x00\x00\x01\x00"sv) || Pocinje(s, "\x00\x00\x02\x00"sv)) return "image/x-icon";
  if (Pocinje(s, "BM")) return "image/bmp";
  if (Pocinje(s, "GIF87a") || Pocinje(s, "GIF89a")) return "image/gif";
  if (Maska(s, "RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv)) return "image/webp";
  if (Pocinje(s, "\x89PNG\x0D\x0A\x1A\x0A"sv)) return "image/png";
  if (Pocinje(s, "\xFF\xD8\xFF"sv)) return "image/jpeg";

  // Audio and video.
  if (Maska(s, ".snd"sv, "\xFF\xFF\xFF\xFF"sv)) return "audio/basic";
  if (Maska(s, "FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv)) return "audio/aiff";
  if (Pocinje(s, "ID3")) return "audio/mpeg";
  if (Pocinje(s, "OggS\x00"sv)) return "application/ogg";
  if (Pocinje(s, "MThd\x00\x00\x00\x06"sv)) return "audio/midi";
  if (Maska(s, "RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv)) return "video/avi";
  if (Maska(s, "RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv)) return "audio/wave";
  if (Mp4(s)) return "video/mp4";
  if (Pocinje(s, "\x1A\x45\xDF\xA3"sv)) return "video/webm";

  // Fonts.
  if (Maska(s, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
            "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv)) {
    return "application/vnd.ms-fontobject";
  }
  if (Pocinje(s, "\x00\x01\x00\x00"sv)) return "font/ttf";
  if (Pocinje(s, "OTTO")) return "font/otf";
  if (Pocinje(s, "ttcf")) return "font/collection";
  if (Pocinje(s, "wOFF")) return "font/woff";
  if (Pocinje(s, "wOF2")) return "font/woff2";

  // Archives.
  if (Pocinje(s, "\x1F\x8B\x08"sv)) return "application/x-gzip";
  if (Pocinje(s, "PK\x03\x04"sv)) return "application/zip";
  if (Pocinje(s, "Rar!\x1A\x07\x00"sv) || Pocinje(s, "Rar!\x1A\x07\x01\x00"sv)) return "application/x-rar-compressed";
  if (Pocinje(s, "\x00\x61\x73\x6D"sv)) return "application/wasm";

  for (unsigned char c : s) {
    if (BinarniBajt(c)) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace kalmo::http
