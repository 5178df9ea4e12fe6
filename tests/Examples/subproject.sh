#!/usr/bin/env bash
# An application's own build with this checkout as its subproject, made as the README says: a folder with
# the application's source, a data folder and a CMakeLists.txt that adds the engine and builds the program
# with tovel_add_app. It is configured and built (plain, unoptimised, only the program's target), then run
# for a few frames under its own X server; its screenshot must show what the 2D example draws.
# Usage: subproject.sh SOURCE_DIR TEST_BIN_DIR C_COMPILER CXX_COMPILER [COMPILER_LAUNCHER]
set -uo pipefail
source "$(dirname "$0")/../support/process.sh"
source "$(dirname "$0")/examples.sh"
checkout=$1
TOVEL_TEST_BIN=$2
cc=$3
cxx=$4
launcher=${5:-}
command -v xvfb-run >/dev/null || { echo "SKIP: no xvfb-run"; exit 0; }

app=$(mktemp -d)
work=$app
trap 'rm -rf "$app"' EXIT
ln -s "$checkout" "$app/tovel"
cp "$checkout/examples/Example2D.cpp" "$app/main.cpp"
mkdir "$app/data"
echo "hello" >"$app/data/hello.txt"
cat >"$app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(MyGame)
add_subdirectory(tovel)
tovel_add_app(MyGame SOURCES main.cpp DATA data)
CMAKE

started=$SECONDS
configure=(cmake -S "$app" -B "$app/build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
[ -n "$launcher" ] && configure+=(-DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
"${configure[@]}" >"$app/configure.txt" 2>&1 || { tail -n 40 "$app/configure.txt"; fail "the project does not configure"; }
grep -q "Tovel" "$app/build/CMakeCache.txt" || fail "the engine was not added"
grep -q "Tovel: no CMAKE_BUILD_TYPE is set, so the engine is built without" "$app/configure.txt" ||
  fail "the configure did not say that the engine goes unoptimised without a build type"
cmake --build "$app/build" --target MyGame >"$app/build.txt" 2>&1 || { grep -A 20 -m 3 "FAILED\|error" "$app/build.txt" | head -n 80; fail "the program does not build"; }
echo "configured and built in $((SECONDS - started)) s"

# The run-time folder and the data folder beside the program.
for file in MyGame engine/TovelVersion engine/LogMessages.txt engine/splash.png engine/Credits.txt \
    engine/assets/engine_textures.tva engine/fonts/mplus/mplus-1p-bold.ttf engine/shaders/gl/Font.ps \
    engine/dll/media/libtovel_media.so engine/dll/desktop/libtovel_desktop.so data/hello.txt; do
  [ -e "$app/build/$file" ] || fail "$file is not laid out beside the program"
done
[ -x "$app/build/engine/dll/archive/tovel_archive_reader" ] || fail "the archive reader is not laid out as a program beside the program"
# The game, tests and benchmarks are the engine's own project's.
for target in Flipdisc+ TovelQuickExit EngineFrameBench Example3D; do
  grep -q "^build $target:" "$app/build/build.ninja" && fail "the subproject defines $target"
done

# The program runs under its own X server from another folder, as a user would start it.
tovel_run() {
  cd "$app" && TOVEL_MESSAGEBOX=stderr xvfb-run -a -n $((200 + $$ % 20000)) -s "-screen 0 1280x720x24" \
    build/MyGame --frames 5 --screenshot "$app/last-frame.png" >"$app/stdout.txt" 2>"$app/stderr.txt"
}
tovel_run
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
png=$app/last-frame.png
[ -s "$png" ] || fail "the program saved no screenshot"
expect_pixels Example2D
echo "PASS: built and ran in $((SECONDS - started)) s"
