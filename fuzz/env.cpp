/*
 * Hands raw fuzzer bytes to ParsirajEnv as text and discards the result, so only a crash or
 * sanitizer report counts.
 */
#include <cstdint>
#include <string_view>

#include "config/env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalmo::config::ParsirajEnv(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
