# Shared steps of the tests that run the examples. Source it after tests/support/process.sh, then:
#   run_example DIR PROGRAM        copies PROGRAM and the engine/ beside it in DIR to $work, runs it there for a
#                                  few frames under the display and expects status 0 and a screenshot ($png)
#   expect_pixels PROGRAM          checks $png against what PROGRAM draws at a few places

# What each example draws: "x y r g b tolerance" per place. The 2D and GUI colours are exact; the 3D ones
# are lit and fogged, so they only need to be near.
example_pixels() {
  case "$1" in
    Example2D)
      echo "10 10 51 76 102 0"      # the clear colour
      echo "120 90 255 165 0 0"     # inside the orange rectangle
      echo "420 90 50 205 50 0"     # inside the green circle
      echo "320 324 255 215 0 0"    # the sprite at its start
      echo "200 200 135 206 235 0"  # the line
      ;;
    ExampleGUI)
      echo "10 10 230 230 217 0"    # the clear colour
      echo "175 240 242 242 242 0"  # the panel's background, left of its widgets
      ;;
    Example3D)
      echo "10 10 153 178 204 0"    # the sky
      echo "320 250 153 119 107 12" # the middle box
      echo "320 450 91 143 102 12"  # the ground in front
      ;;
    *) fail "no pixels known for $1" ;;
  esac
}

run_example() {
  local dir=$1 program=$2
  work=$(mktemp -d)
  trap tovel_cleanup EXIT
  cp -r "$dir/engine" "$work/" || fail "no engine/ beside $dir/$program"
  cp "$dir/$program" "$work/" || fail "missing $dir/$program"
  export TOVEL_MESSAGEBOX=stderr
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  png=$work/last-frame.png
  start "./$program" --frames 5 --screenshot "$png"
  wait_exit 120
  [ "$status" -eq 0 ] || fail "$program ended with status $status"
  [ -s "$png" ] || fail "$program saved no screenshot"
}

expect_pixels() {
  local program=$1 x y r g b tolerance places=() expected=()
  while read -r x y r g b tolerance; do
    places+=("$x" "$y")
    expected+=("$r $g $b $tolerance")
  done < <(example_pixels "$program")
  local info
  mapfile -t info < <("$TOVEL_TEST_BIN/TovelPngInfo" "$png" "${places[@]}")
  local w h i
  read -r w h _ <<<"${info[0]:-}"
  [ "$w $h" = "640 480" ] || fail "the screenshot is ${info[0]:-unreadable}, not 640x480"
  for ((i = 0; i < ${#expected[@]}; i++)); do
    read -r r g b tolerance <<<"${expected[$i]}"
    read -r pr pg pb <<<"${info[$((i + 1))]}"
    for pair in "$r $pr" "$g $pg" "$b $pb"; do
      read -r want got <<<"$pair"
      [ -n "$got" ] && [ $((got > want ? got - want : want - got)) -le "$tolerance" ] ||
        fail "pixel ${places[$((2 * i))]},${places[$((2 * i + 1))]} of $program is ${info[$((i + 1))]}, expected $r $g $b (within $tolerance)"
    done
  done
}
