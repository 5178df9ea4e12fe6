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

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TOVEL_MESSAGEBOX=stderr
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1

xvfb-run -a -s "-screen 0 1280x720x24" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
