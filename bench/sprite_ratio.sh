#!/usr/bin/env bash
# Textured, alpha-blended 32-px sprites at 1024 x 640: the engine (Texture::draw) against SFML's vertex array and
# a bare GL loop, in alternating runs; prints the medians of the runs' median frame times and the ratios.
# Usage: sprite_ratio.sh BUILD_DIR [PAIRS] [SPRITE COUNTS...]   (under a display, e.g. xvfb-run -a)
set -euo pipefail
build=${1:-build}
pairs=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 50000)
bin="$build/bin"
[ -x "$bin/SpriteBenchEngine" ] && [ -x "$bin/SpriteBenchRaw" ] || { echo "build the benchmarks in $build first"; exit 1; }
variants=(Engine Raw)
[ -x "$bin/SpriteBenchSFML" ] && variants=(Engine SFML Raw) || echo "SpriteBenchSFML is not built (libsfml-dev missing): no SFML baseline"
export TOVEL_MESSAGEBOX=stderr SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $pairs runs of each"
for n in "${counts[@]}"; do
  declare -A times=() allocs=()
  for ((r = 0; r < pairs; ++r)); do
    # The order turns every run, so that no variant always follows the same one.
    for ((k = 0; k < ${#variants[@]}; ++k)); do
      v=${variants[(k + r) % ${#variants[@]}]}
      line=$(cd "$bin" && "./SpriteBench$v" --sprites "$n" --warmup 10 --frames 40 2>/dev/null | grep -E '^(engine|sfml|raw) ' || true)
      [ -n "$line" ] || { echo "SpriteBench$v did not run"; exit 1; }
      read -r _ _ ms a <<< "$line"
      times[$v]+="$ms "
      allocs[$v]=$a
    done
  done
  declare -A med=()
  for v in "${variants[@]}"; do
    med[$v]=$(tr ' ' '\n' <<< "${times[$v]}" | grep . | median)
    printf "%6d sprites  %-6s %8.2f ms  (runs: %s)  heap allocations a frame: %s\n" "$n" "$v" "${med[$v]}" "${times[$v]% }" "${allocs[$v]}"
  done
  [ -n "${med[SFML]:-}" ] && awk -v e="${med[Engine]}" -v s="${med[SFML]}" 'BEGIN { printf "        engine / SFML %.2f\n", e / s }'
  awk -v e="${med[Engine]}" -v w="${med[Raw]}" 'BEGIN { printf "        engine / raw  %.2f\n", e / w }'
  unset times allocs med
done
