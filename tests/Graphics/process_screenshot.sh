#!/usr/bin/env bash
# Runs the screenshot probe under the X server: frames must be presented, and PrintScreen must write
# a PNG of the window's content into the Screenshot folder.
# Usage: process_screenshot.sh BIN_DIR TEST_BIN_DIR
set -uo pipefail
source "$(dirname "$0")/../support/process.sh"
tovel_private_display "$@"
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
tovel_setup_work "$1" "$2" TovelScreenshotProbe

start ./TovelScreenshotProbe
find_window

# The frame count rises.
last_frame() { grep -oE '^frame [0-9]+' "$work/stdout.txt" 2>/dev/null | tail -n 1 | cut -d' ' -f2; }
for ((i = 0; i < 600; i++)); do
  first=$(last_frame); [ -n "$first" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its first frames"
  sleep 0.1
done
[ -n "$first" ] || fail "no frames were reported"
for ((i = 0; i < 600; i++)); do
  now=$(last_frame)
  [ "$now" -gt "$first" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.1
done
[ "$now" -gt "$first" ] || fail "the frame count stayed at $first"
read -r _ _ _ width height < <(grep -E '^frame ' "$work/stdout.txt" | tail -n 1)

xdotool mousemove --window "$wid" 20 20
xdotool key --window "$wid" Print

png=
for ((i = 0; i < 300; i++)); do
  png=$(ls "$work"/Screenshot/*.png 2>/dev/null | head -n 1)
  [ -n "$png" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before writing the screenshot"
  sleep 0.1
done
[ -n "$png" ] || fail "no screenshot appeared in $work/Screenshot"
name=$(basename "$png")
[[ "$name" =~ ^[0-9]{8}-[0-9]{6}-[0-9]{3}\.png$ ]] || fail "unexpected file name $name"

# The name is taken at once with an empty file; the picture replaces it whole once it is written beside the frames.
for ((i = 0; i < 600; i++)); do
  [ -s "$png" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before writing the screenshot"
  sleep 0.1
done
[ -s "$png" ] || fail "the screenshot $png stayed empty"
read -r pw ph lit < <("$TOVEL_TEST_BIN/TovelPngInfo" "$png")
[ "$pw" = "$width" ] && [ "$ph" = "$height" ] || fail "screenshot is ${pw}x${ph}, the window ${width}x${height}"
[ "${lit:-0}" -gt 0 ] || fail "the screenshot is black"

close_window
echo "PASS: frames $first -> $now, $name ${pw}x${ph}"
