#!/usr/bin/env bash
# The engine's empty frame against the bare SDL2 + OpenGL clear-and-swap loop, as a ratio.
# Usage: frame_ratio.sh BUILD_DIR   (run under a display, e.g. xvfb-run -a bench/frame_ratio.sh build-rel)
set -euo pipefail
build=${1:-build}
bin="$build/bin"
[ -x "$bin/GraphicsFrameBench" ] && [ -x "$bin/EngineFrameBench" ] || { echo "build the benchmarks in $build first"; exit 1; }
export TOVEL_MESSAGEBOX=stderr

# Microseconds of real time per iteration of the named benchmark in CSV output.
time_of() { awk -F, -v name="\"$1\"" '$1 == name { print $3 }'; }

bare=$(cd "$bin" && ./GraphicsFrameBench --benchmark_filter=BareClearAndSwap --benchmark_format=csv 2>/dev/null | time_of BareClearAndSwap)
engine=$(cd "$bin" && ./EngineFrameBench --benchmark_format=csv 2>/dev/null | time_of EngineEmptyFrame)
[ -n "$bare" ] && [ -n "$engine" ] || { echo "a benchmark did not run (bare: '$bare', engine: '$engine')"; exit 1; }
awk -v b="$bare" -v e="$engine" 'BEGIN { printf "bare clear+swap %.1f us, engine empty frame %.1f us, ratio %.2f\n", b, e, e / b }'
