#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it from the project folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALMO_TESTS=OFF >/dev/null
cmake --build build/release --target kalmo
exec ./build/release/kalmo
