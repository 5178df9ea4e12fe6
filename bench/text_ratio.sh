#!/usr/bin/env bash
# The text workloads of TextScene.hpp (2,000 new CJK glyphs in the first frame of a fresh font, and 2,000 strings
# moved every frame) through the engine and SFML's sf::Text, in alternating runs; prints the medians of the
# runs' medians, both sides of both workloads, and the ratios.
# Usage: text_ratio.sh BUILD_DIR [PAIRS] [FONT SIZES...]   (under a display, e.g. xvfb-run -a)
set -euo pipefail
build=${1:-build}
pairs=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(12 20)
bin="$build/bin"
[ -x "$bin/TextBenchEngine" ] || { echo "build the benchmarks in $build first"; exit 1; }
[ -x "$bin/TextBenchSFML" ] || { echo "TextBenchSFML is not built (libsfml-dev missing): no baseline"; exit 1; }
export TOVEL_MESSAGEBOX=stderr SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run() {
  case $1 in
    Engine) (cd "$bin" && ./TextBenchEngine "${@:2}") ;;
    SFML) (cd "$bin" && ./TextBenchSFML "${@:2}") ;;
  esac
}

echo "1024x640, the engine's default face (UmePlus P Gothic); the engine's Font(size) and sf::Text at the same em"
echo "first: 2,000 distinct CJK glyphs drawn by a font just made, median of 9 fresh fonts a run"
echo "moving: 2,000 strings of 4-6 glyphs moved every frame, 10 warm-up + 200 timed frames, median"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $pairs runs of each"
for size in "${sizes[@]}"; do
  for workload in first moving; do
    declare -A times=() cpus=()
    for ((r = 0; r < pairs; ++r)); do
      # The order turns every run, so that neither side always follows the other.
      for v in $( ((r % 2)) && echo "SFML Engine" || echo "Engine SFML"); do
        line=$(run "$v" --workload "$workload" --size "$size" 2>/dev/null | grep -E '^(engine|sfml) ' || true)
        [ -n "$line" ] || { echo "TextBench $v did not run"; exit 1; }
        read -r _ _ _ ms cpu <<< "$line"
        times[$v]+="$ms "
        cpus[$v]+="$cpu "
      done
    done
    declare -A med=() cmed=()
    for v in Engine SFML; do
      med[$v]=$(tr ' ' '\n' <<< "${times[$v]}" | grep . | median)
      cmed[$v]=$(tr ' ' '\n' <<< "${cpus[$v]}" | grep . | median)
      printf "size %3d  %-6s  %-6s %8.2f ms  (runs: %s)  process CPU %8.2f ms\n" "$size" "$workload" "$v" "${med[$v]}" "${times[$v]% }" "${cmed[$v]}"
    done
    awk -v e="${med[Engine]}" -v s="${med[SFML]}" -v w="$workload" -v z="$size" 'BEGIN { printf "size %3d  %-6s  engine / SFML  %.2f\n", z, w, e / s }'
    unset times cpus med cmed
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
