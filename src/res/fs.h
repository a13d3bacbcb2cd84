#pragma once
// Read-only file systems: the tree compiled into the program, or a folder on disk.
// Paths are relative and slash-separated ("web/templates/setup/index.html"); a path that
// could leave the root ("..", a leading "/", a backslash or a NUL byte) is never opened.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmo::res {

struct Unos {
  std::string ime;
  bool folder = false;
};

struct Info {
  std::uint64_t velicina = 0;
  // Seconds since the Unix epoch; 0 when unknown (the compiled-in tree has no dates).
  std::int64_t izmenjen = 0;
  bool folder = false;
};

class FajlSistem {
 public:
  virtual ~FajlSistem() = default;
  // Whole contents of a regular file, or nullopt when it is missing, a folder or unreadable.
  virtual std::optional<std::string> Procitaj(std::string_view putanja) const = 0;
  virtual std::optional<Info> Stat(std::string_view putanja) const = 0;
  // Entries of a folder sorted by name; throws std::runtime_error when it cannot be listed.
  virtual std::vector<Unos> Lista(std::string_view folder) const = 0;
  // The bytes of a compiled-in file without copying them; nullopt on disk.
  virtual std::optional<std::string_view> Pogledaj(std::string_view putanja) const { return std::nullopt; }
  // A description for messages, e.g. the disk folder.
  virtual std::string Opis() const = 0;
};

// True when the relative path stays inside its root: no empty or "." / ".." segment,
// no leading slash, no backslash and no NUL byte.
bool BezbednaPutanja(std::string_view putanja);

std::shared_ptr<const FajlSistem> Ugradjeni();
std::shared_ptr<const FajlSistem> Disk(std::filesystem::path koren);

}  // namespace kalmo::res
