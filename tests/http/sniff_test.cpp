/*
 * Checks DetektujTip, which picks a content type from the leading bytes of a body. One table pairs
 * sample bodies with the expected type; a second test shows only the first 512 bytes are looked
 * at.
 */
#include "http/sniff.h"

#include <gtest/gtest.h>

namespace kalmo::http {
namespace {

using namespace std::string_literals;

TEST(Sniff, TipoviPoPrvimBajtovima) {
  struct Slucaj {
    std::string podaci, tip;
  };
  // The text rows show that an empty body and valid UTF-8 count as plain text, while markup needs
  // a known tag or declaration at the start, optionally after whitespace; the SVG without an XML
  // declaration stays plain text.
  const Slucaj slucajevi[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"GIF89a\x01\0"s, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "audio/wave"},
      {"BM\x3a\0\0\0"s, "image/bmp"},
      {"\0\0\1\0\1\0"s, "image/x-icon"},
      {"%PDF-1.7\n"s, "application/pdf"},
      {"PK\x03\x04\x14\0"s, "application/zip"},
      {"\x1f\x8b\x08\0"s, "application/x-gzip"},
      {"wOF2\0\1"s, "font/woff2"},
      {"\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom"s, "video/mp4"},
      {"  \n<!DOCTYPE html><html>"s, "text/html; charset=utf-8"},
      {"<HtMl>"s, "text/html; charset=utf-8"},
      {"<p>tekst"s, "text/html; charset=utf-8"},
      {"<pre>"s, "text/plain; charset=utf-8"},  // "<p" must end the tag name
      {"<!-- komentar -->"s, "text/html; charset=utf-8"},
      {"<?xml version=\"1.0\"?><svg/>"s, "text/xml; charset=utf-8"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"s, "text/plain; charset=utf-8"},
      {"\xEF\xBB\xBFtekst"s, "text/plain; charset=utf-8"},
      {"obican tekst, ćirilica nije binarna: \xD0\xB0"s, "text/plain; charset=utf-8"},
      {""s, "text/plain; charset=utf-8"},
      {"\x01\x02\x03"s, "application/octet-stream"},
      {"MZ\x90\0"s, "application/octet-stream"},
  };
  for (const auto& s : slucajevi) EXPECT_EQ(DetektujTip(s.podaci), s.tip) << s.podaci;
}

// The 0x01 byte at index 512 lies past the window and is ignored; at index 511 it is inside and
// turns the body into octet-stream.
TEST(Sniff, GledaSamoPrvih512Bajtova) {
  std::string tekst(512, 'a');
  EXPECT_EQ(DetektujTip(tekst + "\x01"), "text/plain; charset=utf-8");
  EXPECT_EQ(DetektujTip(std::string(511, 'a') + "\x01"), "application/octet-stream");
}

}  // namespace
}  // namespace kalmo::http
