#!/usr/bin/env bash
# Drives the input probe (and the game for the splash) with xdotool and checks what reached the engine.
# Usage: process_window.sh BIN_DIR TEST_BIN_DIR CASE
set -uo pipefail
source "$(dirname "$0")/../support/process.sh"
tovel_private_display "$@"
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
tovel_setup_work "$1" "$2" TovelInputProbe
case_name=$3

# Waits until the line appears in stdout (at most the limit in seconds).
wait_line() {
  local pattern=$1 limit=${2:-120} i
  for ((i = 0; i < limit * 10; i++)); do
    grep -qE -- "$pattern" "$work/stdout.txt" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $pattern"
    sleep 0.1
  done
  fail "no line matching: $pattern"
}

count() { grep -cE -- "$1" "$work/stdout.txt"; }

case "$case_name" in
  key-press)
    start ./TovelInputProbe
    find_window
    xdotool mousemove --window "$wid" 20 20
    xdotool windowfocus --sync "$wid"
    wait_line "^ready "
    xdotool keydown a; sleep 0.2; xdotool keyup a
    wait_line "^A released "
    [ "$(count '^A clicked ')" -eq 1 ] || fail "A was clicked in $(count '^A clicked ') frames, expected 1"
    clicked=$(grep -m1 '^A clicked ' "$work/stdout.txt" | awk '{print $3}')
    released=$(grep -m1 '^A released ' "$work/stdout.txt" | awk '{print $3}')
    [ "$released" -gt "$clicked" ] || fail "released in frame $released, clicked in $clicked"
    # A slow machine may hold the key past the repeat delay: a held key types more than once then.
    held=$(count '^text a$')
    [ "$held" -ge 1 ] || fail "the held key typed nothing"
    # A tap shorter than a frame is still seen once.
    xdotool key a
    for ((i = 0; i < 600; i++)); do [ "$(count '^A released ')" -ge 2 ] && break; sleep 0.1; done
    [ "$(count '^A clicked ')" -eq 2 ] || fail "the tap was seen $(( $(count '^A clicked ') - 1 )) times"
    [ "$(count '^text a$')" -eq $((held + 1)) ] || fail "typed text: $(grep '^text' "$work/stdout.txt" | tr '\n' ' ')"
    close_window
    ;;
  left-click)
    start ./TovelInputProbe
    find_window
    xdotool windowfocus --sync "$wid"
    wait_line "^ready "
    xdotool mousemove --sync --window "$wid" 40 30
    sleep 0.3
    xdotool click 1
    wait_line "^L clicked "
    sleep 0.5
    [ "$(count '^L clicked ')" -eq 1 ] || fail "the left button was clicked in $(count '^L clicked ') frames, expected 1"
    grep -q '^L clicked .* at 40 30$' "$work/stdout.txt" || fail "the click is not at client (40, 30)"
    close_window
    ;;
  pointer-warp)
    # A warp (what remote desktops and test drivers do) moves the pointer with no device motion: the
    # window's motion event carries the new place, and it must hold in the frames after it.
    start ./TovelInputProbe
    find_window
    xdotool windowfocus --sync "$wid"
    wait_line "^ready "
    for to in "40 30" "300 200" "41 31"; do
      xdotool mousemove --window "$wid" $to
      wait_line "^mouse $to\$" 20
      sleep 0.5
      last=$(grep '^mouse ' "$work/stdout.txt" | tail -n 1)
      [ "$last" = "mouse $to" ] || fail "after the warp to $to the mouse went on to: $last"
    done
    close_window
    ;;
  resize)
    start ./TovelInputProbe
    find_window
    xdotool mousemove --window "$wid" 20 20
    xdotool windowfocus --sync "$wid"
    wait_line "^size 640 480$"
    wait_line "^ready "
    xdotool keydown r; sleep 0.2; xdotool keyup r
    wait_line "^size 1024 640$"
    for ((i = 0; i < 600; i++)); do
      geometry=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
      [ "$geometry" = "1024x640" ] && break
      sleep 0.1
    done
    [ "$geometry" = "1024x640" ] || fail "the window is $geometry, expected 1024x640"
    close_window
    ;;
  fullscreen-resize)
    # Started in full screen at the screen's own size: a resize is refused with its text.
    printf '[Window]\r\niWidth = 1280\r\niHeight = 720\r\nbFullscreen = true\r\n' >"$work/engine/config.ini"
    log="$work/TovelInputProbe_log.html"
    start ./TovelInputProbe
    find_window
    xdotool windowfocus --sync "$wid"
    wait_line "^ready "
    wait_line "^size 1280 720$"
    xdotool keydown r; sleep 0.2; xdotool keyup r
    text="<p class=\"fail\">フルスクリーンモードでは解像度を変更できません。</p>"
    for ((i = 0; i < 600; i++)); do grep -qF -- "$text" "$log" && break; sleep 0.1; done
    grep -qF -- "$text" "$log" || fail "the log lacks: $text"
    sleep 0.5
    [ "$(count '^size ')" -eq 1 ] || fail "the size changed in full screen: $(grep '^size' "$work/stdout.txt" | tr '\n' ' ')"
    close_window
    ;;
  splash)
    [ -f "$work/engine/splash.png" ] || fail "engine/splash.png is missing"
    size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$work/engine/splash.png")
    start ./TovelInputProbe
    # The splash is a window of the picture's size without the engine's title, shown during start-up.
    seen=
    for ((i = 0; i < 2400; i++)); do
      for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        g=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
        name=$(xdotool getwindowname "$w" 2>/dev/null)
        if [ "$g" = "$size" ] && [ "$name" != "Tovel App" ]; then seen=$w; break 2; fi
      done
      kill -0 "$pid" 2>/dev/null || fail "the program ended during start-up"
      sleep 0.05
    done
    [ -n "$seen" ] || fail "no splash window of $size appeared"
    find_window
    wait_line "^ready "
    # The first frame asks the window thread to close it; a busy machine may take a while to get there.
    for ((i = 0; i < 600; i++)); do
      xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$seen" || break
      sleep 0.1
    done
    if xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$seen"; then
      fail "the splash window is still shown after the first frame"
    fi
    close_window
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
