#!/usr/bin/env bash
# Sets up this machine, builds Tovel with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test,
# and fuzzes each parser for a few seconds.
# Tests that need a display run under Xvfb with Mesa's software GL; no sound device is needed.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh

build=${TOVEL_TEST_BUILD_DIR:-build-test}
jobs=$(nproc)
# Line tables are all the sanitizers' reports need; full debug info would triple the build's size on disk.
flags="-O2 -g1 -DNDEBUG"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVEL_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags"
cmake --build "$build" -j "$jobs"

# Each test sets the environment it needs itself (tests/CMakeLists.txt).
xvfb-run -a -s "-screen 0 1280x720x24" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# Every parser then gets a few seconds of coverage-guided fuzzing (clang's libFuzzer, tests/Fuzz).
fuzz_build=${TOVEL_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVEL_FUZZ=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags"
cmake --build "$fuzz_build" -j "$jobs" --target tovel_fuzz
ctest --test-dir "$fuzz_build" --output-on-failure -j "$jobs"
