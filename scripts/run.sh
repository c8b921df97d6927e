#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarvelo Pro.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVELO_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target TarveloPro
if [ -z "${DISPLAY:-}" ]; then
  echo "No display is set: starting Tarvelo Pro on a virtual display (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/TarveloPro"
fi
exec "$build/TarveloPro"
