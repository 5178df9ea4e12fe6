#!/usr/bin/env bash
# The upload scene of UploadScene.hpp (a 1024 x 768 picture changed, uploaded whole and drawn over the window every
# frame) through the engine's DynamicTexture and SFML's sf::Texture, in alternating runs; prints the medians of the
# runs' median frame times, the heap allocations a frame and the ratios. SFML runs with glibc's malloc thresholds
# raised (a stable heap, as the engine's entry point sets), and once more with the default malloc.
# Usage: upload_ratio.sh BUILD_DIR [PAIRS]   (under a display at least 1024 x 768, e.g. xvfb-run -a -s "-screen 0 1280x1024x24")
set -euo pipefail
build=${1:-build}
pairs=${2:-5}
bin="$build/bin"
[ -x "$bin/UploadBenchEngine" ] || { echo "build the benchmarks in $build first"; exit 1; }
[ -x "$bin/UploadBenchSFML" ] || { echo "UploadBenchSFML is not built (libsfml-dev missing): no baseline"; exit 1; }
stable="glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824"
variants=(Engine SFML SFMLDefaultMalloc)
export TOVEL_MESSAGEBOX=stderr SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run() {
  case $1 in
    Engine) (cd "$bin" && ./UploadBenchEngine "${@:2}") ;;
    SFML) (cd "$bin" && GLIBC_TUNABLES=$stable ./UploadBenchSFML "${@:2}") ;;
    SFMLDefaultMalloc) (cd "$bin" && ./UploadBenchSFML "${@:2}") ;;
  esac
}

echo "scene: 1024x768 RGBA8 picture, 16 rows changed a frame, uploaded whole and drawn at 1:1, linear filtering; 10 warm-up + 200 timed frames, median"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $pairs runs of each"
declare -A times=() allocs=() cpus=()
for ((r = 0; r < pairs; ++r)); do
  # The order turns every run, so that no variant always follows the same one.
  for ((k = 0; k < ${#variants[@]}; ++k)); do
    v=${variants[(k + r) % ${#variants[@]}]}
    line=$(run "$v" --warmup 10 --frames 200 2>/dev/null | grep -E '^(engine|sfml) ' || true)
    [ -n "$line" ] || { echo "UploadBench $v did not run"; exit 1; }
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
  printf "%-17s %8.2f ms  (runs: %s)  process CPU %8.2f ms  heap allocations a frame: %s\n" "$v" "${med[$v]}" "${times[$v]% }" "${cmed[$v]}" "${allocs[$v]}"
done
awk -v e="${med[Engine]}" -v s="${med[SFML]}" 'BEGIN { printf "engine / SFML (stable heap)      %.2f\n", e / s }'
awk -v e="${med[Engine]}" -v s="${med[SFMLDefaultMalloc]}" 'BEGIN { printf "engine / SFML (default malloc)   %.2f\n", e / s }'
awk -v e="${cmed[Engine]}" -v s="${cmed[SFML]}" 'BEGIN { printf "CPU: engine / SFML (stable heap) %.2f\n", e / s }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
