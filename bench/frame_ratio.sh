#!/usr/bin/env bash
# Engine frames against bare SDL2 + OpenGL loops doing the same work, at 640x480, 1280x720 and 1920x1080:
#   empty      the engine's empty frame against a clear-and-swap loop
#   quad       one full-screen textured quad against a loop clearing, drawing that quad and swapping
# Engine and bare runs alternate in pairs (PAIRS, at least 9); each side's median, minimum and maximum
# (microseconds a frame) and the ratio of the medians are printed per size.
# Usage: frame_ratio.sh BUILD_DIR   (a Release build with the benchmarks; starts its own Xvfb without a display)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
pairs=${PAIRS:-9}
[ "$pairs" -ge 9 ] || { echo "PAIRS must be at least 9"; exit 1; }
[ -x "$bin/GraphicsFrameBench" ] && [ -x "$bin/EngineFrameBench" ] || { echo "build the benchmarks in $build first"; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi
export TOVEL_MESSAGEBOX=stderr LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# Microseconds of real time per iteration of the named benchmark in CSV output.
time_of() { awk -F, -v name="\"$1\"" '$1 == name { print $3 }'; }
bare() { (cd "$bin" && ./GraphicsFrameBench --benchmark_filter="^$1/$2/$3\$" --benchmark_format=csv 2>/dev/null) | time_of "$1/$2/$3"; }
engine() { (cd "$bin" && ./EngineFrameBench --size="$2x$3" --benchmark_filter="^$1\$" --benchmark_format=csv 2>/dev/null) | time_of "$1"; }
# median, minimum and maximum of the numbers on stdin
stats() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f %.1f %.1f\n", m, v[1], v[NR] }'; }

cases="empty:EngineEmptyFrame:BareClearAndSwap quad:EngineTexturedQuad:BareTexturedQuad"

printf "%-6s %-10s %28s %28s %7s\n" case size "engine median (min-max) us" "bare median (min-max) us" ratio
for c in $cases; do
  IFS=: read -r name engineBench bareBench <<<"$c"
  for size in 640x480 1280x720 1920x1080; do
    w=${size%x*} h=${size#*x}
    e=() b=()
    for ((i = 0; i < pairs; i++)); do
      # The order alternates, so that neither side always runs first.
      if ((i % 2)); then
        b+=("$(bare "$bareBench" "$w" "$h")"); e+=("$(engine "$engineBench" "$w" "$h")")
      else
        e+=("$(engine "$engineBench" "$w" "$h")"); b+=("$(bare "$bareBench" "$w" "$h")")
      fi
      [ -n "${e[-1]}" ] && [ -n "${b[-1]}" ] || { echo "a benchmark did not run ($name $size)"; exit 1; }
    done
    read -r em emin emax < <(printf "%s\n" "${e[@]}" | stats)
    read -r bm bmin bmax < <(printf "%s\n" "${b[@]}" | stats)
    printf "%-6s %-10s %28s %28s %7.2f\n" "$name" "$size" "$em ($emin-$emax)" "$bm ($bmin-$bmax)" "$(awk -v e="$em" -v b="$bm" 'BEGIN { print e / b }')"
  done
done
