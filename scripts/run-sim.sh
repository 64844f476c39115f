#!/usr/bin/env bash
# Builds and starts the simulator with the embedded defaults (state folder ./velir-state, real
# time). Extra arguments go to velir-sim.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target velir-sim
cd - >/dev/null
exec "$root/build/release/velir-sim" "$@"
