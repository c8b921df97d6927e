#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Interface tests run on Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVELO_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$build"
jobs="$(nproc)"
status=0
"$root/scripts/check_format.sh" || status=1
ctest --output-on-failure --timeout 300 -j "$jobs" -LE gui || status=1
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --timeout 300 -j "$jobs" -L gui || status=1
exit $status
