#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build/fuzz and runs each for a while.
#   tools/fuzz/run.sh [SECONDS_PER_HARNESS] [HARNESS...]     (default 60 s, every harness)
# Environment: FUZZ_JOBS (parallel workers per harness, default 4), FUZZ_BUILD (build folder).
# Corpora grow in build/fuzz/corpus/<harness> (seeded from tools/fuzz/corpus/<harness>); crashes,
# hangs and leaks are written to build/fuzz/findings/<harness>/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(scpi remote_channel usbtmc usbip eeprom)
root=$PWD
build=$(realpath -m "${FUZZ_BUILD:-build/fuzz}")
jobs=${FUZZ_JOBS:-4}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELIR_FUZZ=ON \
  -DVELIR_TESTS=OFF -DVELIR_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]/#/fuzz_}"

for h in "${harnesses[@]}"; do
  corpus="$build/corpus/$h"
  findings="$build/findings/$h"
  mkdir -p "$corpus" "$findings"
  seeds=()
  [ -d "$root/tools/fuzz/corpus/$h" ] && seeds=("$root/tools/fuzz/corpus/$h")
  echo "== fuzz_$h for ${seconds}s with $jobs workers"
  (cd "$findings" && "$build/tools/fuzz/fuzz_$h" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 \
     -ignore_ooms=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
     -dict="$root/tools/fuzz/scpi.dict" "$corpus" "${seeds[@]}") 2>&1 | grep -E '^#|^INFO: exiting|ERROR|SUMMARY|^fuzz:' | tail -8 || true
  echo "== findings of fuzz_$h:"; ls "$findings"
done
