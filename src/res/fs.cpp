/*
 * Provides two read-only FajlSistem implementations behind shared pointers: one indexes the
 * compiled-in file table, the other reads beneath a root folder on disk. Every lookup and listing
 * first passes the path through BezbednaPutanja, so a path with "..", a leading slash, a backslash
 * or a NUL is refused before any map or disk access. The compiled-in index is built once, on the
 * first call to Ugradjeni, and then shared; its map holds views into the table's static bytes
 * rather than copies.
 */
#include "res/fs.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "res/ugradjeno.h"

namespace kalmo::res {

bool BezbednaPutanja(std::string_view p) {
  if (p.empty()) return true;  // the root itself
  if (p.front() == '/') return false;
  if (p.find('\\') != std::string_view::npos || p.find('\0') != std::string_view::npos) return false;
  std::size_t pocetak = 0;
  // The loop runs once more when pocetak equals the size, so the last segment is checked: for "a/"
  // that segment is empty and allowed, while for "a//b" the empty middle segment is rejected.
  while (pocetak <= p.size()) {
    std::size_t kraj = p.find('/', pocetak);
    if (kraj == std::string_view::npos) kraj = p.size();
    std::string_view deo = p.substr(pocetak, kraj - pocetak);
    // A trailing slash leaves one empty last segment, which names the folder itself.
    if ((deo.empty() && kraj != p.size()) || deo == "." || deo == "..") return false;
    pocetak = kraj + 1;
  }
  return true;
}

namespace {

std::string_view BezZavrsneCrte(std::string_view p) {
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return p;
}

class UgradjeniFS final : public FajlSistem {
 public:
  UgradjeniFS() {
    // The table ends with an entry whose path is null, which stops this loop.
    for (const UgradjeniFajl* f = kUgradjeniFajlovi; f->putanja != nullptr; ++f) {
      std::string_view putanja = f->putanja;
      fajlovi_.emplace(putanja, std::string_view(f->pocetak, static_cast<std::size_t>(f->kraj - f->pocetak)));
      // Every parent folder of the file exists too.
      for (std::size_t i = putanja.find('/'); i != std::string_view::npos; i = putanja.find('/', i + 1)) {
        folderi_.insert(std::string(putanja.substr(0, i)));
      }
    }
    folderi_.insert("");
  }

  std::optional<std::string> Procitaj(std::string_view putanja) const override {
    auto v = Pogledaj(putanja);
    if (!v) return std::nullopt;
    return std::string(*v);
  }

  std::optional<std::string_view> Pogledaj(std::string_view putanja) const override {
    if (!BezbednaPutanja(putanja)) return std::nullopt;
    auto it = fajlovi_.find(putanja);
    if (it == fajlovi_.end()) return std::nullopt;
    return it->second;
  }

  std::optional<Info> Stat(std::string_view putanja) const override {
    if (!BezbednaPutanja(putanja)) return std::nullopt;
    // Trailing slashes are stripped after the safety check, so "web/" is looked up as "web".
    putanja = BezZavrsneCrte(putanja);
    if (auto it = fajlovi_.find(putanja); it != fajlovi_.end()) {
      return Info{it->second.size(), 0, false};
    }
    // folderi_ has no transparent comparator, so the view must be copied into a std::string for
    // the lookup.
    if (folderi_.count(std::string(putanja)) != 0) return Info{0, 0, true};
    return std::nullopt;
  }

  std::vector<Unos> Lista(std::string_view folder) const override {
    folder = BezZavrsneCrte(folder);
    if (!BezbednaPutanja(folder) || folderi_.count(std::string(folder)) == 0) {
      throw std::runtime_error("open " + std::string(folder) + ": nema takvog foldera");
    }
    std::string prefiks = folder.empty() ? std::string() : std::string(folder) + "/";
    std::map<std::string, bool> imena;
    // The empty root prefix matches every path. A deeper path contributes only its first segment,
    // marked as a folder: with prefix "web/", "web/a.html" gives a.html as a file and
    // "web/t/x.html" gives t as a folder. The map removes duplicates and keeps names sorted.
    for (const auto& [putanja, _] : fajlovi_) {
      if (putanja.substr(0, prefiks.size()) != prefiks) continue;
      std::string_view ostatak = putanja.substr(prefiks.size());
      std::size_t crta = ostatak.find('/');
      if (crta == std::string_view::npos) {
        imena.emplace(std::string(ostatak), false);
      } else {
        imena[std::string(ostatak.substr(0, crta))] = true;
      }
    }
    std::vector<Unos> unosi;
    for (auto& [ime, jeFolder] : imena) unosi.push_back({ime, jeFolder});
    return unosi;
  }

  std::string Opis() const override { return "ugrađeni fajlovi"; }

 private:
  // std::less<> lets find take a string_view directly; keys and values point into the static
  // table, which outlives this object.
  std::map<std::string_view, std::string_view, std::less<>> fajlovi_;
  std::set<std::string> folderi_;
};

class DiskFS final : public FajlSistem {
 public:
  explicit DiskFS(std::filesystem::path koren) : koren_(std::move(koren)) {}

  std::optional<std::string> Procitaj(std::string_view putanja) const override {
    if (!BezbednaPutanja(putanja)) return std::nullopt;
    std::error_code ec;
    auto p = koren_ / std::filesystem::path(std::string(putanja));
    // Errors are reported through ec instead of thrown, so a missing path or a folder simply gives
    // nullopt.
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string sadrzaj((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() separates a read failure from the normal end-of-file that stops the iterator.
    if (in.bad()) return std::nullopt;
    return sadrzaj;
  }

  std::optional<Info> Stat(std::string_view putanja) const override {
    if (!BezbednaPutanja(putanja)) return std::nullopt;
    std::error_code ec;
    auto p = koren_ / std::filesystem::path(std::string(putanja));
    auto status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(status)) return std::nullopt;
    Info info;
    info.folder = std::filesystem::is_directory(status);
    if (!info.folder) {
      if (!std::filesystem::is_regular_file(status)) return std::nullopt;
      info.velicina = std::filesystem::file_size(p, ec);
      if (ec) return std::nullopt;
    }
    auto vreme = std::filesystem::last_write_time(p, ec);
    // When the time cannot be read, izmenjen stays 0 and the entry is still returned.
    if (!ec) {
      auto sistemsko = std::chrono::file_clock::to_sys(vreme);
      info.izmenjen = std::chrono::duration_cast<std::chrono::seconds>(sistemsko.time_since_epoch()).count();
    }
    return info;
  }

  std::vector<Unos> Lista(std::string_view folder) const override {
    // Unlike the other methods, this throws rather than returning nothing, as the interface
    // requires for a folder that cannot be listed.
    if (!BezbednaPutanja(folder)) throw std::runtime_error("open " + std::string(folder) + ": neispravna putanja");
    auto p = koren_ / std::filesystem::path(std::string(folder));
    std::vector<Unos> unosi;
    std::error_code ec;
    std::filesystem::directory_iterator it(p, ec);
    if (ec) throw std::runtime_error("open " + p.string() + ": " + ec.message());
    for (const auto& e : it) {
      std::error_code ec2;
      // When the entry's type cannot be read, is_directory returns false and the entry is listed
      // as a file.
      unosi.push_back({e.path().filename().string(), e.is_directory(ec2)});
    }
    // directory_iterator gives no defined order, so names are sorted bytewise to match the
    // compiled-in listing.
    std::sort(unosi.begin(), unosi.end(), [](const Unos& a, const Unos& b) { return a.ime < b.ime; });
    return unosi;
  }

  std::string Opis() const override { return koren_.string(); }

 private:
  std::filesystem::path koren_;
};

}  // namespace

std::shared_ptr<const FajlSistem> Ugradjeni() {
  // A function-local static is initialised once, even when several threads call this at the same
  // time, so every caller shares the same index.
  static const auto fs = std::make_shared<const UgradjeniFS>();
  return fs;
}

std::shared_ptr<const FajlSistem> Disk(std::filesystem::path koren) {
  // Each call creates a new instance; the root is not checked until a method touches the disk.
  return std::make_shared<const DiskFS>(std::move(koren));
}

}  // namespace kalmo::res
