#!/usr/bin/env bash
# A short run of every fuzz harness, as part of the tests: each starts from its seed corpus and
# tries a fixed number of new inputs with a fixed seed, so a regression that any of them reaches
# fails here (the long runs are tools/fuzz/run.sh). Needs clang and its libFuzzer runtime.
#   scripts/fuzz-smoke.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
root=$PWD
build=$root/build/fuzz
# harness and the new inputs it tries (each input but the parser's starts the firmware: some 100 ms)
runs=(scpi:4000 remote_channel:250 usbtmc:300 usbip:300 eeprom:120)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELIR_FUZZ=ON \
  -DVELIR_TESTS=OFF -DVELIR_BENCHMARKS=OFF >/dev/null
targets=()
for entry in "${runs[@]}"; do targets+=("fuzz_${entry%%:*}"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

for entry in "${runs[@]}"; do
  h=${entry%%:*}
  new=${entry##*:}
  seeds="$root/tools/fuzz/corpus/$h"
  corpus=$(mktemp -d)
  findings="$build/findings/$h"
  mkdir -p "$findings"
  total=$((new + $(find "$seeds" -type f | wc -l)))
  echo "=== fuzz_$h: seed corpus and $new new inputs"
  if ! "$build/tools/fuzz/fuzz_$h" -runs="$total" -seed=1 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -dict="$root/tools/fuzz/scpi.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
       "$corpus" "$seeds" >"$build/fuzz_$h.log" 2>&1; then
    tail -40 "$build/fuzz_$h.log"
    echo "fuzz_$h found a fault; the input is in $findings/ (replay: FUZZ_TRACE=1 $build/tools/fuzz/fuzz_$h FILE)"
    rm -rf "$corpus"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$build/fuzz_$h.log" | tail -2
  rm -rf "$corpus"
done
