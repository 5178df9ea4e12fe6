#!/usr/bin/env bash
# GUIBench's frame with and without the engine's stable heap, RUNS times each (default 10), alternating: every
# run's frame with the GUIs, then per side the fastest, the slowest, slowest/fastest and the median, and the ratio
# of the two medians. Without: an allocator tunable in the environment (set to its default) makes the engine keep
# glibc's defaults.
# Usage: gui_heap.sh BUILD_DIR   (a Release build with the benchmarks; starts its own Xvfb without a display)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
runs=${RUNS:-10}
[ -x "$bin/GUIBench" ] || { echo "build GUIBench in $build first"; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$build"
fi
export TOVEL_MESSAGEBOX=stderr LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# The frame with the GUIs (ms CPU) from GUIBench's first line.
frame() { (cd "$bin" && GLIBC_TUNABLES=$1 ./GUIBench 2>/dev/null) | awk '/^frame with/ && match($0, /: [0-9.]+ ms/) { print substr($0, RSTART + 2, RLENGTH - 5) }'; }
stats() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
s=() d=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then
    d+=("$(frame glibc.malloc.tcache_count=7)"); s+=("$(frame "${GLIBC_TUNABLES:-}")")
  else
    s+=("$(frame "${GLIBC_TUNABLES:-}")"); d+=("$(frame glibc.malloc.tcache_count=7)")
  fi
  [ -n "${s[-1]}" ] && [ -n "${d[-1]}" ] || { echo "GUIBench did not run"; exit 1; }
done
echo "stable heap, ms CPU a frame:  ${s[*]}"
echo "default heap, ms CPU a frame: ${d[*]}"
read -r sm smin smax < <(printf "%s\n" "${s[@]}" | stats)
read -r dm dmin dmax < <(printf "%s\n" "${d[@]}" | stats)
printf "%-13s %8s %8s %8s %13s\n" heap median fastest slowest slowest/fastest
printf "%-13s %8.3f %8.3f %8.3f %13.2f\n" stable "$sm" "$smin" "$smax" "$(awk -v a="$smax" -v b="$smin" 'BEGIN { print a / b }')"
printf "%-13s %8.3f %8.3f %8.3f %13.2f\n" default "$dm" "$dmin" "$dmax" "$(awk -v a="$dmax" -v b="$dmin" 'BEGIN { print a / b }')"
printf "median frame, default heap / stable heap: %.2f\n" "$(awk -v a="$dm" -v b="$sm" 'BEGIN { print a / b }')"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
