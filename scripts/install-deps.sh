#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt that are not installed yet.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/debian-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The front panel tests drive Debian's Chromium with Playwright from npm (the locked version).
if ! command -v npm >/dev/null; then
  echo "Installing: nodejs npm"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq nodejs npm
fi
panel_tests="$here/../tests/frontpanel"
if [ ! -f "$panel_tests/node_modules/.package-lock.json" ] ||
  [ "$panel_tests/package-lock.json" -nt "$panel_tests/node_modules/.package-lock.json" ]; then
  (cd "$panel_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
