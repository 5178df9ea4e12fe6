#!/usr/bin/env bash
# Sets up this machine, builds Flipdisc+ (the game and its run-time folders, nothing else) and starts
# it from its laid-out folder, where it keeps its configuration, log and screenshots.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh

build=${TOVEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
# The credit list is read from the built game, so it comes after it.
cmake --build "$build" -j "$(nproc)" --target Flipdisc+ TovelCredits

cd "$build/bin"
status=0
./Flipdisc+ "$@" || status=$?
if [ "$status" -ne 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Flipdisc+ needs a display. To run it on a virtual one:" >&2
  echo "  TOVEL_MESSAGEBOX=stderr xvfb-run -a -s '-screen 0 1280x720x24' ./run.sh" >&2
fi
exit "$status"
