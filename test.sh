#!/usr/bin/env bash
# Sets up this machine, builds Tovel with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
# Tests that need a display run under Xvfb with Mesa's software GL; no sound device is needed.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh

build=${TOVEL_TEST_BUILD_DIR:-build-test}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVEL_SANITIZE=ON
cmake --build "$build" -j "$jobs"

# Each test sets the environment it needs itself (tests/CMakeLists.txt).
xvfb-run -a -s "-screen 0 1280x720x24" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
