#!/usr/bin/env bash
# Installs what building and testing Kalmo needs, and only what is missing:
# Debian packages with apt, browser libraries and the test driver with npm.
set -euo pipefail
cd "$(dirname "$0")/.."

paketi=(
  build-essential cmake pkg-config ninja-build
  libboost-dev libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev
  libssl-dev libcrypt-dev liboath-dev libqrencode-dev libpng-dev uuid-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
# Node.js may come from elsewhere than Debian (its own npm included): ask apt only when the command is missing.
if ! command -v npm >/dev/null 2>&1; then
  paketi+=(nodejs npm)
fi
if [ "${KALMO_SA_TESTOVIMA:-0}" = 1 ]; then
  paketi+=(chromium wrk sqlite3)
fi

nedostaje=()
for p in "${paketi[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    nedostaje+=("$p")
  fi
done
if [ "${#nedostaje[@]}" -gt 0 ]; then
  echo "setup: instaliram ${nedostaje[*]}"
  sudo_cmd=()
  [ "$(id -u)" != 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${nedostaje[@]}"
fi

# npm ci only when the installed tree was made from another lock file.
zig=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.kalmo-lock 2>/dev/null)" != "$zig" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  echo "$zig" > node_modules/.kalmo-lock
fi
