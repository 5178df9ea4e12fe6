#!/usr/bin/env bash
# The sprite scene of SpriteScene.hpp (1024 x 640, N textured, tinted, alpha-blended 32-px quads moving every
# frame) through the engine, SFML's vertex array and a bare GL 4.5 loop, in alternating runs; prints the
# medians of the runs' median frame times, the heap allocations a frame and the ratios.
# SFML and the bare loop run with glibc's malloc thresholds raised (a stable heap: the software rasteriser
# allocates a block per draw), and SFML once more with the default malloc.
# Usage: sprite_ratio.sh BUILD_DIR [PAIRS] [SPRITE COUNTS...]   (under a display, e.g. xvfb-run -a)
set -euo pipefail
build=${1:-build}
pairs=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 50000)
bin="$build/bin"
[ -x "$bin/SpriteBenchEngine" ] && [ -x "$bin/SpriteBenchRaw" ] || { echo "build the benchmarks in $build first"; exit 1; }
stable="glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824"
variants=(Engine Raw)
[ -x "$bin/SpriteBenchSFML" ] && variants=(Engine SFML SFMLDefaultMalloc Raw) || echo "SpriteBenchSFML is not built (libsfml-dev missing): no SFML baseline"
export TOVEL_MESSAGEBOX=stderr SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run() {
  case $1 in
    Engine) (cd "$bin" && ./SpriteBenchEngine "${@:2}") ;;
    SFML) (cd "$bin" && GLIBC_TUNABLES=$stable ./SpriteBenchSFML "${@:2}") ;;
    SFMLDefaultMalloc) (cd "$bin" && ./SpriteBenchSFML "${@:2}") ;;
    Raw) (cd "$bin" && GLIBC_TUNABLES=$stable ./SpriteBenchRaw "${@:2}") ;;
  esac
}

echo "scene: 1024x640, 32x32 quads of a 64x64 RGBA8 disc texture, straight alpha, linear, moving; 10 warm-up + 200 timed frames, median"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $pairs runs of each"
for n in "${counts[@]}"; do
  declare -A times=() allocs=() cpus=()
  for ((r = 0; r < pairs; ++r)); do
    # The order turns every run, so that no variant always follows the same one.
    for ((k = 0; k < ${#variants[@]}; ++k)); do
      v=${variants[(k + r) % ${#variants[@]}]}
      line=$(run "$v" --sprites "$n" --warmup 10 --frames 200 2>/dev/null | grep -E '^(engine|sfml|raw) ' || true)
      [ -n "$line" ] || { echo "SpriteBench $v did not run"; exit 1; }
      read -r _ _ ms a cpu <<< "$line"
      times[$v]+="$ms "
      cpus[$v]+="$cpu "
      allocs[$v]=$a
    done
  done
  declare -A med=() cmed=()
  for v in "${variants[@]}"; do
    med[$v]=$(tr ' ' '\n' <<< "${times[$v]}" | grep . | median)
    cmed[$v]=$(tr ' ' '\n' <<< "${cpus[$v]}" | grep . | median)
    printf "%6d sprites  %-17s %8.2f ms  (runs: %s)  process CPU %8.2f ms  heap allocations a frame: %s\n" "$n" "$v" "${med[$v]}" "${times[$v]% }" "${cmed[$v]}" "${allocs[$v]}"
  done
  if [ -n "${med[SFML]:-}" ]; then
    awk -v e="${med[Engine]}" -v s="${med[SFML]}" 'BEGIN { printf "        engine / SFML (stable heap)    %.2f\n", e / s }'
    awk -v e="${med[Engine]}" -v s="${med[SFMLDefaultMalloc]}" 'BEGIN { printf "        engine / SFML (default malloc) %.2f\n", e / s }'
    awk -v e="${cmed[Engine]}" -v s="${cmed[SFML]}" 'BEGIN { printf "        CPU: engine / SFML (stable heap) %.2f\n", e / s }'
  fi
  awk -v e="${med[Engine]}" -v w="${med[Raw]}" 'BEGIN { printf "        engine / raw GL                %.2f\n", e / w }'
  unset times allocs cpus med cmed
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
