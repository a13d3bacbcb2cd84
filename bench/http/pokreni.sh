#!/usr/bin/env bash
# HTTP load on 127.0.0.1 with wrk: Kalmo's server with its whole middleware chain (a small
# static file, and a trivial handler) against a bare Beast "hello" server built in the same
# run; then the static file again while four clients keep a 300 ms handler busy.
# Usage: bench/http/pokreni.sh [seconds per run, default 10]   (build folder: $KALMO_BENCH_BUILD, default build/bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
TRAJANJE="${1:-10}"
VEZE=32
NITI=2
BUILD="${KALMO_BENCH_BUILD:-build/bench}"
command -v wrk >/dev/null || { echo "wrk nije instaliran (apt-get install wrk)"; exit 1; }

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALMO_BENCH=ON -DKALMO_TESTS=OFF >/dev/null
ninja -C "$BUILD" -j2 bench_http_lanac bench_http_goli >/dev/null

pidovi=()
trap 'for p in "${pidovi[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# Starts a server on a port the system picks and prints that port.
pokreni() {
  local log="$BUILD/$(basename "$1").log"
  "$1" 0 > "$log" 2>&1 &
  pidovi+=($!)
  for _ in $(seq 200); do
    if grep -q spreman "$log"; then awk '/spreman/ {print $2; exit}' "$log"; return; fi
    sleep 0.05
  done
  echo "server $1 nije krenuo" >&2; exit 1
}

# url → "requests/s p99"
meri() {
  local izlaz
  izlaz=$(wrk -t"$NITI" -c"$VEZE" -d"${TRAJANJE}s" --latency "$1")
  echo "$(echo "$izlaz" | awk '/Requests\/sec/ {print $2}') $(echo "$izlaz" | awk '$1=="99%" {print $2}')"
}

PG=$(pokreni "$BUILD/bench/bench_http_goli")
PL=$(pokreni "$BUILD/bench/bench_http_lanac")

read -r goli_rps goli_p99 < <(meri "http://127.0.0.1:$PG/")
read -r stat_rps stat_p99 < <(meri "http://127.0.0.1:$PL/static/favicon.svg")
read -r zdr_rps zdr_p99 < <(meri "http://127.0.0.1:$PL/zdravo")
# Four clients keep the slow handler busy the whole time the static file is measured.
wrk -t1 -c4 -d"$((TRAJANJE + 2))s" "http://127.0.0.1:$PL/spor" > "$BUILD/spor.log" 2>&1 &
sleep 1
read -r uz_rps uz_p99 < <(meri "http://127.0.0.1:$PL/static/favicon.svg")
wait %% 2>/dev/null || true

odnos() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f%%", 100 * a / b }'; }
echo "| merenje | zahteva/s | p99 | prema golom Beast-u |"
echo "|---|---|---|---|"
echo "| goli Beast \"hello\" | $goli_rps | $goli_p99 | 100% |"
echo "| Kalmo lanac, statički fajl | $stat_rps | $stat_p99 | $(odnos "$stat_rps" "$goli_rps") |"
echo "| Kalmo lanac, trivijalna obrada | $zdr_rps | $zdr_p99 | $(odnos "$zdr_rps" "$goli_rps") |"
echo "| statički fajl uz 4 spore obrade (300 ms) | $uz_rps | $uz_p99 | $(odnos "$uz_rps" "$goli_rps") |"
