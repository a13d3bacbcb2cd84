// A minimal fuzzing driver for compilers without libFuzzer: replays every file of a corpus
// folder, then feeds the target mutated copies (bit flips, byte insertions and deletions,
// splices of two inputs) with a fixed seed, so a run is repeatable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the fuzz target linked with this driver.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Arguments: a corpus folder and a round count, 10,000 when absent.
int main(int argc, char** argv) {
  std::vector<std::string> korpus;
  if (argc > 1 && std::filesystem::is_directory(argv[1])) {
    for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
      std::ifstream in(e.path(), std::ios::binary);
      korpus.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  // Without a corpus a single empty input gives the mutations a starting point.
  if (korpus.empty()) korpus.emplace_back();
  long krugova = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10000;
  // Each corpus file is replayed once, unchanged, before mutation starts.
  for (const auto& k : korpus) LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(k.data()), k.size());

  // The fixed seed makes the same corpus and round count produce the same inputs.
  std::mt19937_64 rng(12345);
  // Returns 0..n-1, and 0 for n = 0, which avoids a modulo by zero.
  auto slucajan = [&](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % n); };
  static const char kPosebni[] = "\r\n\"'<>&%=;:/\\-{}[]#.\0\xff";
  // The length excludes only the array's terminating NUL; the embedded "\0" stays a character.
  const std::string posebni(kPosebni, sizeof kPosebni - 1);
  for (long i = 0; i < krugova; ++i) {
    std::string s = korpus[slucajan(korpus.size())];
    // One to eight mutations per input.
    int izmena = 1 + static_cast<int>(slucajan(8));
    for (int m = 0; m < izmena; ++m) {
      switch (slucajan(6)) {
        case 0:
          if (!s.empty()) s[slucajan(s.size())] ^= static_cast<char>(1u << slucajan(8));
          break;
        case 1:
          s.insert(slucajan(s.size() + 1), 1, posebni[slucajan(posebni.size())]);
          break;
        case 2:
          // std::string::erase clamps a count past the end.
          if (!s.empty()) s.erase(slucajan(s.size()), 1 + slucajan(8));
          break;
        case 3: {
          const std::string& d = korpus[slucajan(korpus.size())];
          if (!d.empty()) {
            std::size_t od = slucajan(d.size());
            // od is below d.size(), so substr cannot throw; it clamps the length at the end of d.
            s.insert(slucajan(s.size() + 1), d.substr(od, 1 + slucajan(32)));
          }
          break;
        }
        case 4:
          // Cuts the input to a random shorter length, possibly empty.
          if (!s.empty()) s.resize(slucajan(s.size()));
          break;
        default:
          s.insert(slucajan(s.size() + 1), 1, static_cast<char>(rng()));
          break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  // Reached only when no input crashed the target.
  std::printf("%zu ulaza iz korpusa, %ld mutacija: bez pada\n", korpus.size(), krugova);
  return 0;
}
