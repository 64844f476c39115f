#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with warnings as errors, runs the unit tests,
# runs them again under AddressSanitizer + UndefinedBehaviorSanitizer, gives every fuzz harness a
# short run, then the system tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
./scripts/check-portable.sh
./scripts/check-format.sh

for preset in ci ci-asan; do
  echo "=== build and unit tests: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== target image: budget and boot in QEMU"
./scripts/build-target.sh
./scripts/qemu-smoke.sh build/target/velir.elf

echo "=== fuzz harnesses: a short run of each"
./scripts/fuzz-smoke.sh "$jobs"

if compgen -G "tests/sim/test_*.py" >/dev/null; then
  echo "=== system tests"
  VELIR_SIM="$PWD/build/ci/velir-sim" /usr/bin/python3 -m pytest -q tests/sim
fi

echo "=== front panel tests (headless Chromium)"
VELIR_SIM="$PWD/build/ci/velir-sim" timeout 600 node --test --test-concurrency=1 tests/frontpanel/frontpanel.test.mjs
