#!/usr/bin/env bash
# Engine frames against bare SDL2 + OpenGL loops doing the same work, at 640x480, 1280x720 and 1920x1080.
# Every frame of these differs from the one before, so both sides compose and present each of them:
#   empty         the engine's empty frame, its clear colour changing every frame, against a clear-and-swap loop
#                 with the same colours
#   quad          one full-screen textured quad moving 0-7 px frame by frame against a loop clearing, drawing that
#                 quad at the same place and swapping
# Frames repeating the one on screen, to show what the engine saves by not presenting them again; the bare loops
# present every frame:
#   repeat-empty  the same empty frame every time against the clear-and-swap loop
#   repeat-quad   the same full-screen quad every time against the loop drawing it
# Engine and bare runs alternate in pairs (PAIRS, at least 9); each side's median, minimum and maximum
# (microseconds a frame) and the ratio of the medians are printed per size.
# HEAP=stable (the default) runs both sides with the engine's heap thresholds (the engine sets them itself, the
# bare side gets them through GLIBC_TUNABLES); HEAP=default runs both with glibc's defaults.
# Usage: frame_ratio.sh BUILD_DIR   (a Release build with the benchmarks; starts its own Xvfb without a display)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
pairs=${PAIRS:-9}
heap=${HEAP:-stable}
[ "$pairs" -ge 9 ] || { echo "PAIRS must be at least 9"; exit 1; }
[ -x "$bin/GraphicsFrameBench" ] && [ -x "$bin/EngineFrameBench" ] || { echo "build the benchmarks in $build first"; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi
export TOVEL_MESSAGEBOX=stderr LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
case "$heap" in
  # The engine's own thresholds (see KeepHeapStable), for the side that does not set them itself.
  stable) engineTunables=${GLIBC_TUNABLES:-} bareTunables=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824 ;;
  # Any allocator tunable in the environment makes the engine keep glibc's defaults; this one is set to its default.
  default) engineTunables=glibc.malloc.tcache_count=7 bareTunables=glibc.malloc.tcache_count=7 ;;
  *) echo "HEAP is stable or default"; exit 1 ;;
esac

# Microseconds of real time per iteration of the named benchmark in CSV output.
time_of() { awk -F, -v name="\"$1\"" '$1 == name { print $3 }'; }
bare() { (cd "$bin" && GLIBC_TUNABLES=$bareTunables ./GraphicsFrameBench --benchmark_filter="^$1/$2/$3\$" --benchmark_format=csv 2>/dev/null) | time_of "$1/$2/$3"; }
engine() { (cd "$bin" && GLIBC_TUNABLES=$engineTunables ./EngineFrameBench --size="$2x$3" --benchmark_filter="^$1\$" --benchmark_format=csv 2>/dev/null) | time_of "$1"; }
# median, minimum and maximum of the numbers on stdin
stats() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f %.1f %.1f\n", m, v[1], v[NR] }'; }

cases="empty:EngineEmptyFrame:BareChangingClear quad:EngineMovingQuad:BareMovingQuad
repeat-empty:EngineRepeatedEmptyFrame:BareClearAndSwap repeat-quad:EngineRepeatedQuad:BareTexturedQuad"

echo "heap: $heap; $pairs alternating pairs; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-12s %-10s %28s %28s %7s\n" case size "engine median (min-max) us" "bare median (min-max) us" ratio
for c in $cases; do
  IFS=: read -r name engineBench bareBench <<<"$c"
  [ "$name" = repeat-empty ] && echo "frames repeating the one on screen (the engine does not present them again; the bare loops present every frame):"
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
    printf "%-12s %-10s %28s %28s %7.2f\n" "$name" "$size" "$em ($emin-$emax)" "$bm ($bmin-$bmax)" "$(awk -v e="$em" -v b="$bm" 'BEGIN { print e / b }')"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
