#!/usr/bin/env bash
# An example started from the checkout's root, as a new user starts build/examples/Example2D: the checkout
# holds no run-time folder, so the program moves to its own folder and runs from the engine/ laid out
# there. It writes nothing into the checkout, and a relative --screenshot name is taken from the folder
# it was started in.
# Usage: checkout_root.sh BIN_DIR TEST_BIN_DIR SOURCE_DIR EXAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/../support/process.sh"
source "$(dirname "$0")/examples.sh"
tovel_private_display "$@"
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
TOVEL_TEST_BIN=$2
checkout=$(cd "$3" && pwd -P)
examples=$(cd "$4" && pwd -P)
work=$(mktemp -d)
trap tovel_cleanup EXIT
export TOVEL_MESSAGEBOX=stderr
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# What changes in the checkout, leaving out build folders (they hold a CMakeCache.txt) and git's own.
changed_in_checkout() {
  find "$checkout" \( -name .git -o -type d -exec test -e '{}/CMakeCache.txt' \; \) -prune -o -newer "$work/marker" -print
}

program=$(realpath --relative-to="$checkout" "$examples/Example2D")
shot=$(realpath --relative-to="$checkout" "$work")/last-frame.png
touch "$work/marker"
start_in "$checkout" "$program" --frames 5 --screenshot "$shot"
wait_exit 120
[ "$status" -eq 0 ] || fail "$program started from the checkout ended with status $status"
changes=$(changed_in_checkout)
[ -z "$changes" ] || fail "the program wrote into the checkout: $changes"
[ -s "$examples/Example2D_log.html" ] && [ "$examples/Example2D_log.html" -nt "$work/marker" ] ||
  fail "no log written beside the program"
png=$work/last-frame.png
[ -s "$png" ] || fail "the screenshot $shot was not saved relative to the folder the program was started in"
expect_pixels Example2D
echo "PASS: started from the checkout's root"
