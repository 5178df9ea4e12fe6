# Shared steps of the tests that run the built program as a user would. Source it, then:
#   tovel_private_display "$@"          re-runs the calling script on an X server of its own
#   tovel_setup_work BIN_DIR TEST_BIN_DIR [PROGRAM...]
#                                       copies the program's folder (and test programs) to $work
#   start CMD...  / start_in DIR CMD... runs a program in the background ($pid; stdout/stderr to $work)
#   wait_exit [SECONDS]                 waits for it to end ($status); kills it after the limit
#   find_window [SECONDS]               the visible main window of $pid ($wid)
#   close_window                        presses the window's close button, expects status 0

# Keys, focus and windows of tests running beside each other must never mix.
tovel_private_display() {
  if [ -z "${TOVEL_PRIVATE_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    export TOVEL_PRIVATE_DISPLAY=1
    exec xvfb-run -a -n $((200 + $$ % 20000)) -s "-screen 0 1280x720x24" bash "$0" "$@"
  fi
}

tovel_setup_work() {
  local bin=$1 testbin=$2 program
  shift 2
  TOVEL_TEST_BIN=$testbin
  work=$(mktemp -d)
  trap tovel_cleanup EXIT
  cp -r "$bin"/. "$work/"
  # A fresh install: what an earlier run of a program left in the build's folder is not part of it.
  rm -rf "$work/engine/config.ini" "$work/Screenshot" "$work"/*_log.html
  for program in "$@"; do
    cp "$testbin/$program" "$work/" || fail "missing test program $program"
  done
  export TOVEL_MESSAGEBOX=stderr
  # At the exit of a process with the GL driver's threads the leak checker's own tracer is not
  # reliable (it can crash); these runs check behaviour and the unit tests check leaks.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

tovel_cleanup() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*"
  echo "--- stdout ---"; tail -n 20 "$work/stdout.txt" 2>/dev/null
  echo "--- stderr ---"; tail -n 60 "$work/stderr.txt" 2>/dev/null
  if [ -n "${log:-}" ]; then echo "--- log ---"; cat "$log" 2>/dev/null; fi
  exit 1
}

start_in() {
  started_dir=$1
  shift
  started_cmd=("$@")
  (cd "$started_dir" && exec "$@") >"$work/stdout.txt" 2>"$work/stderr.txt" &
  pid=$!
}

start() { start_in "$work" "$@"; }

# A program that started SDL ignores SIGTERM: the watchdog uses SIGKILL.
wait_exit() {
  local deadline=$((SECONDS + ${1:-90}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"; status=$?
      pid=
      return 0
    fi
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
  fail "the program did not end within ${1:-90}s"
}

# The main window carries the engine's title; the splash does not. Under the sanitizers with the
# software GL driver a start very rarely stalls in its first present; such a run is reported and
# started once more, so the case still checks what it is about.
find_window() {
  local attempt
  for attempt in 1 2; do
    local deadline=$((SECONDS + ${1:-75}))
    while [ "$SECONDS" -lt "$deadline" ]; do
      # The engine's default title until the game sets its own.
      wid=$(xdotool search --all --onlyvisible --pid "$pid" --name "^(Tovel App|Flipdisc\+)$" 2>/dev/null | head -n 1)
      [ -n "$wid" ] && return 0
      kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
      sleep 0.1
    done
    [ "$attempt" -eq 2 ] && break
    echo "RETRY: no window within ${1:-75}s; last lines of stderr:"
    tail -n 3 "$work/stderr.txt"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    start_in "$started_dir" "${started_cmd[@]}"
  done
  fail "no window appeared"
}

close_window() {
  "$TOVEL_TEST_BIN/tovel_wm_delete" "$wid"
  wait_exit 60
  [ "$status" -eq 0 ] || fail "status $status, expected 0"
}
