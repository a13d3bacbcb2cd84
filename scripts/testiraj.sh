#!/usr/bin/env bash
# Installs what is missing (browser included), builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test: unit tests, fuzz rounds and browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
KALMO_SA_TESTOVIMA=1 ./scripts/setup.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKALMO_SANITIZE=ON >/dev/null
cmake --build build/test
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build/test --output-on-failure -j"$(nproc)" --timeout 600
if compgen -G "tests/e2e/*.test.mjs" >/dev/null; then
  KALMO_BINARNI="$PWD/build/test/kalmo" node --test --test-concurrency=1 tests/e2e/
fi
echo "svi testovi prošli"
