#!/usr/bin/env bash
# The firmware must build for the MCU too: it may include its own headers, the platform seam and
# the C++ standard library, but nothing of the host operating system.
set -euo pipefail
cd "$(dirname "$0")/.."
forbidden='^\s*#\s*include\s*<(unistd\.h|pthread\.h|thread|mutex|condition_variable|chrono|filesystem|fstream|iostream|sys/[^>]*|netinet/[^>]*|arpa/[^>]*|fcntl\.h|poll\.h|termios\.h|signal\.h|dlfcn\.h)>'
if grep -rnE "$forbidden" Core Board; then
  echo "error: the firmware includes a host header (above)" >&2
  exit 1
fi
if grep -rnE '^\s*#\s*include\s*"(Sim[A-Za-z]*\.h)"' Core Board; then
  echo "error: the firmware includes a header of the simulated board (above)" >&2
  exit 1
fi
echo "firmware includes: portable"
