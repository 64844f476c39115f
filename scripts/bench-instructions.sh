#!/usr/bin/env bash
# Instructions per message of the SCPI parse benchmark (release build, counted by callgrind over
# 1000 passes of the 12-message mix).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target bench_ScpiParseBench >/dev/null
out=$(mktemp)
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='parseMessageMix*' \
  build/release/tests/bench/bench_ScpiParseBench --benchmark_filter=BM_MessageMixFixed >/dev/null 2>&1
ir=$(awk '/^(summary|totals):/ {print $2; exit}' "$out")
rm -f "$out"
echo "instructions per message: $((ir / 12000))"
