#!/usr/bin/env bash
# Sets up this machine, builds Tovel and Flipdisc+, and starts the game.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh

build=${TOVEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Flipdisc+ needs a display, and this session has none (DISPLAY is not set)." >&2
  echo "To run it on a virtual display:  TOVEL_MESSAGEBOX=stderr xvfb-run -a -s '-screen 0 1280x720x24' ./run.sh" >&2
  echo "The game is built at $build/bin/Flipdisc+." >&2
  exit 1
fi

exec "$build/bin/Flipdisc+"
